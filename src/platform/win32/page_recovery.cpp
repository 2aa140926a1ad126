// The page view's recovery: what a failed process, a hung page or a web view
// that could not be built again leads to (the rules in page_watchdog.h).

#include "platform/win32/cotask_text.h"
#include "platform/win32/failed_frames.h"
#include "platform/win32/loop_timer.h"
#include "platform/win32/offline_recovery.h"
#include "platform/win32/page_view.h"
#include "platform/win32/text_encoding.h"

namespace mirvel::platform::win32 {

void PageView::on_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind, ICoreWebView2ProcessFailedEventArgs* args) {
  // https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/webview2-idl#corewebview2_process_failed_kind
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      // "The WebView automatically moves to the Closed state. The app has
      // to recreate a new WebView": every time, or the window stays blank.
      lose_document();
      return rebuild_after_failure();
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      hang_probe_.stopped();
      lose_document();
      return reload_after_failure();
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      if (hang_watch_.report(HangWatch::Clock::now())) reload_after_failure();
      return;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED:
      // "does not affect the top-level document, only a subset of the
      // subframes": the call goes on unless it lived in a lost frame.
      if (frame_loss_needs_reload(failed_frame_sources(args), start_url_)) reload_after_failure();
      return;
    default:
      // A helper process (GPU, utility, ...): the engine starts another and
      // the page runs on.
      return;
  }
}

void PageView::rebuild_after_failure() {
  hang_probe_.stopped();
  // After a good load at once, once the engine's own callback has returned;
  // without one in between after the back-off, so a browser that keeps
  // dying is not started again and again.
  if (!may_reload_after_crash_) return schedule_rebuild();
  if (rebuild_pending_) return;
  may_reload_after_crash_ = false;
  rebuild_pending_ = true;
  hooks_.post([this, alive = std::weak_ptr<int>(alive_)] {
    if (!alive.expired()) restart();
  });
}

void PageView::reload_after_failure() {
  if (!may_reload_after_crash_ || !view_) return;
  may_reload_after_crash_ = false;
  LPWSTR source = nullptr;
  std::string url = SUCCEEDED(view_->get_Source(&source)) ? take_text(source) : std::string();
  if (url.empty() || url == "about:blank")
    view_->Navigate(widen(start_url_).c_str());
  else
    view_->Reload();
}

void PageView::restart() {
  rebuild_pending_ = false;
  ++generation_;
  close_view();
  offline_->reset();
  failed_ = false;
  scripts_waiting_ = 0;
  permissions_waiting_ = false;
  if (!start()) schedule_rebuild();
}

void PageView::schedule_rebuild() {
  failed_ = true;
  if (rebuild_pending_) return;
  rebuild_pending_ = true;
  // A window without its page must not stay so: try again, less often.
  run_later(rebuild_backoff_.next(), [this, alive = std::weak_ptr<int>(alive_)] {
    if (!alive.expired()) restart();
  });
}

}  // namespace mirvel::platform::win32
