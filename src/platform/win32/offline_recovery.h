// The main window's answer to a service it cannot reach. A main-frame load
// of the service that fails for a network reason (WebErrorStatus) shows the
// client's own offline page (offline_page.h) instead of the engine's error
// page, and the address that failed is loaded again: at once when the system
// reports a network (connectivity_watch.h) or "Try again" is clicked (a plain
// link to that address), and otherwise after 2, 4, 8 … 60 s. A load of the
// service that works replaces the page as any navigation does. A certificate
// the engine refuses shows the page saying the connection is not secure and
// is never retried by itself. Any other failure is left to the engine.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "WebView2.h"
#include "platform/offline_page.h"

namespace mirvel::platform::win32 {

class ConnectivityWatch;

// The failures the offline page covers; LoadFailure::other for the rest.
LoadFailure load_failure_of(COREWEBVIEW2_WEB_ERROR_STATUS status);

class OfflineRecovery {
 public:
  struct Hooks {
    std::function<void(const std::string& address)> navigate;  // the web view's Navigate
    std::function<bool(const std::string& html)> show_page;    // the web view's NavigateToString; false when refused
    // Hands a task to the UI thread (connectivity reports come inside the
    // system's call).
    std::function<bool(std::function<void()>)> post;
  };

  // product_name: what the page calls the client ("MIRVEL").
  OfflineRecovery(std::string product_name, std::string service_url, Hooks hooks);
  ~OfflineRecovery();
  OfflineRecovery(const OfflineRecovery&) = delete;
  OfflineRecovery& operator=(const OfflineRecovery&) = delete;

  // The main window's NavigationStarting, after the navigation guard had
  // its say.
  void navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);
  // The main window's NavigationCompleted; true when it was the offline
  // page's own navigation, which says nothing about the service (and earns
  // no reload under the crash rule).
  bool navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args);
  // A download of address began: the navigation that turned into it
  // completes without success (CONNECTION_ABORTED, WebView2Feedback #2163),
  // which is no outage; the page stays as it is.
  void download_starting(std::string address);
  // A new web view: its navigation ids start afresh and nothing is pending.
  void reset();

 private:
  void show(LoadFailure failure, std::string address);
  void schedule_retry();
  void retry();
  void back_online();
  void stop_retrying();

  std::string product_name_;
  std::string service_url_;
  Hooks hooks_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::map<UINT64, std::string> starting_;  // navigation id -> address, until it completes
  std::set<std::string> downloads_;         // addresses whose navigation became a download
  bool page_asked_ = false;                 // NavigateToString called, its navigation not yet started
  std::optional<UINT64> page_navigation_;   // the offline page's own navigation
  std::optional<LoadFailure> shown_;        // what the offline page shows, while it does
  std::string retry_address_;
  OfflineRetrySchedule schedule_;
  unsigned timer_generation_ = 0;  // a retry timer of an older generation does nothing
  std::unique_ptr<ConnectivityWatch> connectivity_;
};

}  // namespace mirvel::platform::win32
