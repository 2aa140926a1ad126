// Drives the script probe (ScriptProbe in page_watchdog.h) on the page of one
// web view: a trivial ExecuteScript on the UI thread's timers, and a call to
// hung when the page has not answered for the probe's time. The engine
// reports a hang only while the page can be seen; this finds it hidden too.
#pragma once

#include <wrl/client.h>

#include <functional>
#include <memory>

#include "WebView2.h"
#include "platform/win32/page_watchdog.h"

namespace mirvel::platform::win32 {

class HangProbe {
 public:
  explicit HangProbe(std::function<void()> hung, ScriptProbe::Timing timing = {});
  ~HangProbe();
  HangProbe(const HangProbe&) = delete;
  HangProbe& operator=(const HangProbe&) = delete;

  // A document of view loaded with success.
  void loaded(ICoreWebView2* view);
  // The document or its view went.
  void stopped();

 private:
  void schedule();
  void run_step();

  ScriptProbe probe_;
  std::function<void()> hung_;
  Microsoft::WRL::ComPtr<ICoreWebView2> view_;
  unsigned document_ = 0;  // an answer for an earlier document is no answer
  unsigned timer_ = 0;     // only the latest timer runs a step
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace mirvel::platform::win32
