#include "platform/win32/webview2_endpoint.h"

#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/endpoint_answers.h"
#include "platform/win32/com_handler.h"
#include "platform/win32/cotask_text.h"
#include "platform/win32/endpoint_address.h"
#include "platform/win32/text_encoding.h"

namespace mirvel::platform::win32 {

using Microsoft::WRL::ComPtr;

namespace {

// A request's event arguments and the deferral that holds its answer back.
struct Held {
  ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args;
  ComPtr<ICoreWebView2Deferral> deferral;
};

}  // namespace

struct WebView2Endpoint::Shared {
  Post post;
  DWORD ui_thread = 0;
  std::string label;
  Dispatch dispatch;
  ComPtr<ICoreWebView2Environment> environment;  // makes the responses
  bool serving = true;                           // UI thread only
  std::vector<Held> unanswered;                  // UI thread only

  bool on_ui_thread() const { return GetCurrentThreadId() == ui_thread; }
};

namespace {

using Shared = WebView2Endpoint::Shared;

// Runs task on the UI thread: now when already there, else posted. A task
// that can no longer be posted is dropped, and with it whatever it owns is
// kept for good: COM objects of this apartment are never released elsewhere.
void on_ui_thread(const std::shared_ptr<Shared>& shared, std::function<void()> task) {
  if (shared->on_ui_thread()) return task();
  auto* kept = new std::function<void()>(std::move(task));
  if (shared->post([kept] {
        (*kept)();
        delete kept;
      }))
    return;
  // The loop is gone; leaking is the only safe thing left.
}

// One request waiting for its answer. The answer may come from any thread;
// the COM objects are only touched on the UI thread.
class PendingAnswer {
 public:
  PendingAnswer(std::shared_ptr<Shared> shared, Held held) : shared_(std::move(shared)), held_(std::move(held)) {}
  PendingAnswer(const PendingAnswer&) = delete;
  PendingAnswer& operator=(const PendingAnswer&) = delete;

  ~PendingAnswer() {
    if (!held_.args && !held_.deferral) return;
    bool unanswered = !answered_.load();
    auto shared = shared_;
    on_ui_thread(shared, [shared, held = std::move(held_), unanswered]() mutable {
      if (unanswered && shared->serving) shared->unanswered.push_back(std::move(held));
    });
  }

  // Claims the single answer; false when it was given already.
  bool claim() { return !answered_.exchange(true); }
  const std::shared_ptr<Shared>& shared() const { return shared_; }
  void finish(const EndpointResponse& response);

 private:
  std::shared_ptr<Shared> shared_;
  Held held_;
  std::atomic<bool> answered_{false};
};

const wchar_t* reason_phrase(int status) {
  switch (status) {
    case 200:
      return L"OK";
    case 400:
      return L"Bad Request";
    case 405:
      return L"Method Not Allowed";
    case 413:
      return L"Payload Too Large";
    case 500:
      return L"Internal Server Error";
    default:
      return L"";
  }
}

// "Name: value" lines separated by CRLF, as CreateWebResourceResponse takes them.
std::wstring header_block(const HeaderList& headers) {
  std::string block;
  for (const auto& [name, value] : headers) {
    if (name.empty() || !is_header_safe(name) || !is_header_safe(value)) continue;
    if (!block.empty()) block += "\r\n";
    block += name;
    block += ": ";
    block += value;
  }
  return widen(block);
}

void PendingAnswer::finish(const EndpointResponse& response) {
  Held held = std::move(held_);
  if (!shared_->serving || !held.args || !held.deferral) return;
  ComPtr<IStream> body;
  body.Attach(SHCreateMemStream(response.body.empty() ? nullptr : response.body.data(),
                                static_cast<UINT>(response.body.size())));
  ComPtr<ICoreWebView2WebResourceResponse> answer;
  HRESULT made = shared_->environment->CreateWebResourceResponse(
      body.Get(), response.status, reason_phrase(response.status), header_block(response.headers).c_str(), &answer);
  if (SUCCEEDED(made)) held.args->put_Response(answer.Get());
  held.deferral->Complete();
}

EndpointResponder make_responder(std::shared_ptr<PendingAnswer> pending) {
  return [pending = std::move(pending)](EndpointResponse response) {
    if (!pending->claim()) return;
    auto shared = pending->shared();
    on_ui_thread(shared, [pending, response = std::move(response)] { pending->finish(response); });
  };
}

HeaderList request_headers(ICoreWebView2WebResourceRequest* request) {
  HeaderList headers;
  ComPtr<ICoreWebView2HttpRequestHeaders> all;
  ComPtr<ICoreWebView2HttpHeadersCollectionIterator> it;
  if (FAILED(request->get_Headers(&all)) || !all || FAILED(all->GetIterator(&it)) || !it) return headers;
  BOOL has = FALSE;
  for (it->get_HasCurrentHeader(&has); has; it->MoveNext(&has)) {
    LPWSTR name = nullptr;
    LPWSTR value = nullptr;
    if (FAILED(it->GetCurrentHeader(&name, &value))) break;
    headers.emplace_back(take_text(name), take_text(value));
  }
  return headers;
}

enum class BodyRead { Complete, TooLarge, Failed, Missing };

// Whether the request says it carries a body: a Content-Length that is not 0.
bool announces_body(const HeaderList& headers) {
  for (const auto& [name, value] : headers) {
    constexpr std::string_view kName = "content-length";
    bool named = std::equal(name.begin(), name.end(), kName.begin(), kName.end(), [](char a, char b) {
      return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
    if (!named) continue;
    auto digits = value.find_first_not_of(" \t");
    if (digits == std::string::npos) return false;
    auto end = value.find_last_not_of(" \t");
    return value.substr(digits, end - digits + 1).find_first_not_of('0') != std::string::npos;
  }
  return false;
}

BodyRead read_body(ICoreWebView2WebResourceRequest* request, const HeaderList& headers,
                   std::vector<std::uint8_t>& body) {
  ComPtr<IStream> content;
  // The engine may hand no stream for a body it has (an upload it kept to
  // itself): taken as empty, the command would run without its arguments.
  if (FAILED(request->get_Content(&content)) || !content)
    return announces_body(headers) ? BodyRead::Missing : BodyRead::Complete;
  // Room for the whole body at once where the stream tells its size: growing
  // by doubling holds two copies of a large body for a moment.
  STATSTG stat{};
  if (SUCCEEDED(content->Stat(&stat, STATFLAG_NONAME)) && stat.cbSize.QuadPart <= kMaxEndpointBodyBytes)
    body.reserve(static_cast<std::size_t>(stat.cbSize.QuadPart));
  std::uint8_t chunk[64 * 1024];
  while (true) {
    ULONG got = 0;
    HRESULT read = content->Read(chunk, sizeof chunk, &got);
    if (FAILED(read)) return BodyRead::Failed;
    if (got == 0) return BodyRead::Complete;
    if (body.size() + got > kMaxEndpointBodyBytes) return BodyRead::TooLarge;
    body.insert(body.end(), chunk, chunk + got);
    if (read == S_FALSE) return BodyRead::Complete;
  }
}

HRESULT on_request(const std::shared_ptr<Shared>& shared, ICoreWebView2WebResourceRequestedEventArgs* args) {
  if (!shared->serving || args == nullptr) return S_OK;
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(&request)) || !request) return S_OK;
  LPWSTR raw_uri = nullptr;
  auto path = endpoint_path(SUCCEEDED(request->get_Uri(&raw_uri)) ? take_text(raw_uri) : std::string());
  if (!path) return S_OK;  // not ours: the engine goes on as without us

  Held held{ComPtr<ICoreWebView2WebResourceRequestedEventArgs>(args), nullptr};
  if (FAILED(args->GetDeferral(&held.deferral)) || !held.deferral) return S_OK;
  auto pending = std::make_shared<PendingAnswer>(shared, std::move(held));

  EndpointRequest endpoint;
  LPWSTR method = nullptr;
  endpoint.method = SUCCEEDED(request->get_Method(&method)) ? take_text(method) : std::string("GET");
  endpoint.path = std::move(*path);
  endpoint.headers = request_headers(request.Get());
  endpoint.webview_label = shared->label;
  switch (read_body(request.Get(), endpoint.headers, endpoint.body)) {
    case BodyRead::TooLarge:
      make_responder(pending)(plain_text_answer(413, "request body too large"));
      return S_OK;
    case BodyRead::Missing:
      make_responder(pending)(plain_text_answer(400, "the request body did not reach the client"));
      return S_OK;
    case BodyRead::Failed:
      make_responder(pending)(plain_text_answer(500, "unable to read the request body"));
      return S_OK;
    case BodyRead::Complete:
      break;
  }
  if (shared->dispatch) shared->dispatch(std::move(endpoint), make_responder(std::move(pending)));
  return S_OK;
}

}  // namespace

WebView2Endpoint::WebView2Endpoint(Post post, std::string label, Dispatch dispatch)
    : shared_(std::make_shared<Shared>()) {
  shared_->post = std::move(post);
  shared_->ui_thread = GetCurrentThreadId();
  shared_->label = std::move(label);
  shared_->dispatch = std::move(dispatch);
}

WebView2Endpoint::~WebView2Endpoint() {
  shared_->serving = false;
  shared_->dispatch = nullptr;
  shared_->unanswered.clear();
  // Answers that arrive later find nothing to answer with, wherever they run.
  shared_->environment.Reset();
  if (view_) {
    view_->remove_WebResourceRequested(token_);
    if (with_kinds_)
      with_kinds_->RemoveWebResourceRequestedFilterWithRequestSourceKinds(
          kEndpointFilter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
    else
      view_->RemoveWebResourceRequestedFilter(kEndpointFilter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  }
}

HRESULT WebView2Endpoint::serve_on(ICoreWebView2* view, ICoreWebView2Environment* environment) {
  shared_->environment = environment;
  // The older filter sees only the main frame's and its same-origin frames'
  // requests (WebView2Feedback #1114): a service worker's or another frame's
  // request to the endpoint's address would go to the network, to loopback
  // port 80, with whatever it carries. A runtime with request source kinds
  // raises them all.
  // https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2_22#addwebresourcerequestedfilterwithrequestsourcekinds
  ComPtr<ICoreWebView2_22> with_kinds;
  HRESULT added = E_NOINTERFACE;
  if (SUCCEEDED(view->QueryInterface(IID_ICoreWebView2_22, reinterpret_cast<void**>(with_kinds.GetAddressOf()))) &&
      with_kinds) {
    added = with_kinds->AddWebResourceRequestedFilterWithRequestSourceKinds(
        kEndpointFilter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
    if (SUCCEEDED(added)) with_kinds_ = with_kinds;
  }
  if (FAILED(added)) added = view->AddWebResourceRequestedFilter(kEndpointFilter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  if (FAILED(added)) return added;
  auto handler = make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
      IID_ICoreWebView2WebResourceRequestedEventHandler,
      [weak = std::weak_ptr<Shared>(shared_)](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        auto shared = weak.lock();
        return shared ? on_request(shared, args) : S_OK;
      });
  HRESULT subscribed = view->add_WebResourceRequested(handler.Get(), &token_);
  if (FAILED(subscribed)) return subscribed;
  view_ = view;
  return S_OK;
}

void WebView2Endpoint::release_unanswered() { shared_->unanswered.clear(); }

}  // namespace mirvel::platform::win32
