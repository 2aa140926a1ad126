#include "platform/win32/offline_recovery.h"

#include <array>
#include <utility>

#include "platform/page_rules.h"
#include "platform/win32/connectivity_watch.h"
#include "platform/win32/cotask_text.h"
#include "platform/win32/loop_timer.h"

namespace mirvel::platform::win32 {

namespace {

struct StatusRow {
  COREWEBVIEW2_WEB_ERROR_STATUS status;
  LoadFailure failure;
};

// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2navigationcompletedeventargs
// IsSuccess is also FALSE for a cancelled or replaced navigation, so only
// these statuses say the service could not be reached (or not safely).
constexpr std::array kStatusTable{
    StatusRow{COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED, LoadFailure::name_not_resolved},
    StatusRow{COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, LoadFailure::connection_refused},
    StatusRow{COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, LoadFailure::connection_reset},
    StatusRow{COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET, LoadFailure::connection_reset},
    // A server that accepted the connection and closed it without an answer
    // (no status says so; a real engine's empty response comes out as this
    // one or worse), like a reset: the service is not there yet.
    StatusRow{COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE, LoadFailure::connection_reset},
    StatusRow{COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, LoadFailure::timed_out},
    StatusRow{COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED, LoadFailure::no_route},
    StatusRow{COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE, LoadFailure::no_route},
    StatusRow{COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT, LoadFailure::certificate_invalid},
    StatusRow{COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED, LoadFailure::certificate_invalid},
    StatusRow{COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS, LoadFailure::certificate_invalid},
    StatusRow{COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED, LoadFailure::certificate_invalid},
    StatusRow{COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID, LoadFailure::certificate_invalid},
};

}  // namespace

LoadFailure load_failure_of(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  for (const auto& row : kStatusTable)
    if (row.status == status) return row.failure;
  return LoadFailure::other;
}

OfflineRecovery::OfflineRecovery(std::string product_name, std::string service_url, Hooks hooks)
    : product_name_(std::move(product_name)), service_url_(std::move(service_url)), hooks_(std::move(hooks)) {}

OfflineRecovery::~OfflineRecovery() = default;

void OfflineRecovery::navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
  BOOL cancelled = FALSE;
  UINT64 id = 0;
  LPWSTR uri = nullptr;
  // A cancelled navigation completes as OPERATION_CANCELED and loads nothing.
  if (FAILED(args->get_Cancel(&cancelled)) || cancelled || FAILED(args->get_NavigationId(&id)) ||
      FAILED(args->get_Uri(&uri)))
    return;
  std::string address = take_text(uri);
  bool of_service = same_origin(address, service_url_);
  // NavigateToString's navigation names its content as a data: URI
  // (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2#navigatetostring).
  if (page_asked_ && !of_service) {
    page_asked_ = false;
    page_navigation_ = id;
    return;
  }
  // A redirect starts again under the same id: the last address counts.
  starting_[id] = std::move(address);
  // The service is being loaded again (a retry, "Try again", the page's
  // own): a waiting retry would only repeat it.
  if (shown_ && of_service) ++timer_generation_;
}

bool OfflineRecovery::navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
  UINT64 id = 0;
  BOOL success = FALSE;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  if (FAILED(args->get_NavigationId(&id)) || FAILED(args->get_IsSuccess(&success))) return false;
  if (page_navigation_ == id) {
    page_navigation_.reset();
    return true;
  }
  auto found = starting_.find(id);
  std::string address = found != starting_.end() ? std::move(found->second) : std::string();
  // Ids only grow: older ones still listed were replaced before they completed.
  starting_.erase(starting_.begin(), starting_.upper_bound(id));
  if (!same_origin(address, service_url_)) return false;
  if (downloads_.erase(address) != 0 && !success) return false;
  if (success) {
    shown_.reset();
    schedule_.reset();
    stop_retrying();
    return false;
  }
  if (FAILED(args->get_WebErrorStatus(&status))) return false;
  LoadFailure failure = load_failure_of(status);
  if (shows_offline_page(failure)) show(failure, std::move(address));
  return false;
}

void OfflineRecovery::download_starting(std::string address) { downloads_.insert(std::move(address)); }

void OfflineRecovery::reset() {
  starting_.clear();
  downloads_.clear();
  page_asked_ = false;
  page_navigation_.reset();
  shown_.reset();
  schedule_.reset();
  stop_retrying();
}

void OfflineRecovery::show(LoadFailure failure, std::string address) {
  shown_ = failure;
  retry_address_ = std::move(address);
  OfflinePageFacts facts{product_name_, offline_page_icon_png(), retry_address_};
  page_asked_ = true;
  if (!hooks_.show_page(offline_page_html(failure, facts))) page_asked_ = false;
  if (!retries_by_itself(failure)) return stop_retrying();
  schedule_retry();
  if (!connectivity_) {
    connectivity_ = ConnectivityWatch::start([post = hooks_.post, alive = std::weak_ptr<int>(alive_), this] {
      // Out of the system's call first.
      post([alive, this] {
        if (!alive.expired()) back_online();
      });
    });
  }
}

void OfflineRecovery::schedule_retry() {
  unsigned generation = ++timer_generation_;
  run_later(schedule_.next_delay(), [alive = std::weak_ptr<int>(alive_), this, generation] {
    if (!alive.expired() && generation == timer_generation_) retry();
  });
}

void OfflineRecovery::retry() {
  if (!shown_ || !retries_by_itself(*shown_)) return;
  // The address the user asked for, not the page's about:blank.
  hooks_.navigate(retry_address_);
}

void OfflineRecovery::back_online() {
  if (!shown_ || !retries_by_itself(*shown_)) return;
  ++timer_generation_;
  retry();
}

void OfflineRecovery::stop_retrying() {
  ++timer_generation_;
  connectivity_.reset();
}

}  // namespace mirvel::platform::win32
