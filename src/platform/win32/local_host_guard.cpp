/*
 * Keeps a web view's requests for a list of host names off the network. The constructor turns each
 * name into a wildcard filter; serve_on installs the filters with a handler that checks the parsed
 * address and answers a match with 403. Navigations are handled apart from that, by cancelling
 * them through their event arguments. The handler holds a plain pointer to the guard, so stop has
 * to remove it before the guard goes, and the destructor sees to that.
 */
#include "platform/win32/local_host_guard.h"

#include <cstdio>
#include <span>
#include <utility>

#include "platform/page_rules.h"
#include "platform/win32/com_handler.h"
#include "platform/win32/cotask_text.h"
#include "platform/win32/endpoint_address.h"
#include "platform/win32/text_encoding.h"

namespace mirvel::platform::win32 {

using Microsoft::WRL::ComPtr;

namespace {

void say_refused(std::string_view host) {
  // A string_view need not end in a null, so its length is passed along with the text.
  std::fprintf(stderr,
               "MIRVEL: refused a page's request for %.*s: that name is the client's own and never goes to "
               "the network\n",
               static_cast<int>(host.size()), host.data());
  std::fflush(stderr);
}

// Which of names the address names, or "" (the endpoint's own requests are
// the endpoint's to answer).
std::string_view own_host(const std::string& address, const std::vector<std::string>& names) {
  if (endpoint_path(address)) return {};
  return local_host_named(address, std::span<const std::string>(names));
}

}  // namespace

bool refuse_local_host_navigation(ICoreWebView2NavigationStartingEventArgs* args,
                                  const std::vector<std::string>& names) {
  LPWSTR uri = nullptr;
  if (args == nullptr || FAILED(args->get_Uri(&uri))) return false;
  std::string address = take_text(uri);
  // Not even the endpoint's address is a document to show.
  std::string_view host = local_host_named(address, std::span<const std::string>(names));
  if (host.empty()) return false;
  args->put_Cancel(TRUE);
  say_refused(host);
  return true;
}

LocalHostGuard::LocalHostGuard(std::vector<std::string> names) : names_(std::move(names)) {
  // Any scheme and port: "*" stands for any text in the runtime's filters.
  for (const auto& name : names_) filters_.push_back(L"*://" + widen(name) + L"*");
}

LocalHostGuard::~LocalHostGuard() { stop(); }

void LocalHostGuard::stop() {
  // view_ is set once the handler is subscribed, so a second stop, or one before serve_on, returns
  // here.
  if (!view_) return;
  view_->remove_WebResourceRequested(token_);
  // A filter is removed only by the same text, context and source kinds it was added with, so this
  // branch has to mirror the one in serve_on.
  for (const auto& filter : filters_) {
    if (with_kinds_)
      with_kinds_->RemoveWebResourceRequestedFilterWithRequestSourceKinds(
          filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
    else
      view_->RemoveWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  }
  view_.Reset();
  with_kinds_.Reset();
  environment_.Reset();
}

HRESULT LocalHostGuard::serve_on(ICoreWebView2* view, ICoreWebView2Environment* environment) {
  // There is room for one view and one token, so an earlier subscription must go before they are
  // overwritten.
  stop();
  environment_ = environment;
  // https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2_22#addwebresourcerequestedfilterwithrequestsourcekinds
  ComPtr<ICoreWebView2_22> with_kinds;
  // With this interface the filters also see requests from shared and service workers. Where the
  // runtime lacks it, with_kinds_ stays null and the plain filter call is used.
  if (SUCCEEDED(view->QueryInterface(IID_ICoreWebView2_22, reinterpret_cast<void**>(with_kinds.GetAddressOf()))))
    with_kinds_ = with_kinds;
  for (const auto& filter : filters_) {
    HRESULT added = with_kinds_
                        ? with_kinds_->AddWebResourceRequestedFilterWithRequestSourceKinds(
                              filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                              COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL)
                        : view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    if (FAILED(added)) return added;
  }
  auto handler = make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
      IID_ICoreWebView2WebResourceRequestedEventHandler,
      [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        ComPtr<ICoreWebView2WebResourceRequest> request;
        LPWSTR uri = nullptr;
        if (args == nullptr || FAILED(args->get_Request(&request)) || !request || FAILED(request->get_Uri(&uri)))
          return S_OK;
        std::string address = take_text(uri);
        std::string_view host = own_host(address, names_);
        if (host.empty() || !environment_) return S_OK;
        ComPtr<ICoreWebView2WebResourceResponse> response;
        // A response given here is the request's answer: nothing is sent.
        if (SUCCEEDED(environment_->CreateWebResourceResponse(nullptr, 403, L"Forbidden", L"Content-Type: text/plain",
                                                              &response)) &&
            response)
          args->put_Response(response.Get());
        say_refused(host);
        return S_OK;
      });
  HRESULT subscribed = view->add_WebResourceRequested(handler.Get(), &token_);
  if (FAILED(subscribed)) return subscribed;
  // Set last, as the sign for stop that there is a handler to remove.
  view_ = view;
  return S_OK;
}

// Uses names_ alone, so it works without serve_on and for navigations in other views, such as
// pop-ups.
bool LocalHostGuard::refuse_navigation(ICoreWebView2NavigationStartingEventArgs* args) const {
  return refuse_local_host_navigation(args, names_);
}

}  // namespace mirvel::platform::win32
