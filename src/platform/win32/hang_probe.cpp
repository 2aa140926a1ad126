/*
 * Carries out ScriptProbe's timetable with real timers and script calls. A timer runs a step, the
 * step asks probe_ what to do, and the script's completion handler reports the answer and
 * schedules again. Pending callbacks are not cancelled; they compare document_, timer_ and alive_
 * with what they captured and do nothing when stale.
 */
#include "platform/win32/hang_probe.h"

#include <algorithm>
#include <utility>

#include "platform/win32/com_handler.h"
#include "platform/win32/loop_timer.h"

namespace mirvel::platform::win32 {

namespace {

constexpr const wchar_t* kProbeScript = L"0";

}  // namespace

HangProbe::HangProbe(std::function<void()> hung, ScriptProbe::Timing timing) : probe_(timing), hung_(std::move(hung)) {}

// Drops the one strong reference, so timers and handlers still pending find their weak copy
// expired and leave this object alone.
HangProbe::~HangProbe() { alive_.reset(); }

void HangProbe::loaded(ICoreWebView2* view) {
  if (view != view_.Get()) stopped();
  view_ = view;
  probe_.loaded(ScriptProbe::Clock::now());
  schedule();
}

void HangProbe::stopped() {
  ++document_;
  ++timer_;
  probe_.stopped();
  view_.Reset();
}

void HangProbe::schedule() {
  auto when = probe_.next_step();
  if (!when) return;
  // Rounded up so that the timer is not set short of the step: 10.2 ms becomes 11 ms. A time
  // already past becomes zero below.
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(*when - ScriptProbe::Clock::now());
  run_later(std::max(wait, std::chrono::milliseconds(0)), [this, alive = std::weak_ptr<int>(alive_), timer = ++timer_] {
    if (!alive.expired() && timer == timer_) run_step();
  });
}

void HangProbe::run_step() {
  switch (probe_.step(ScriptProbe::Clock::now())) {
    case ScriptProbe::Step::probe: {
      // https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2#executescript
      // The result comes once the page's renderer has run the script; a
      // renderer busy in a script never runs it.
      auto answered = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
          IID_ICoreWebView2ExecuteScriptCompletedHandler,
          [this, alive = std::weak_ptr<int>(alive_), document = document_](HRESULT, LPCWSTR) {
            if (alive.expired() || document != document_) return S_OK;
            probe_.answered();
            schedule();
            return S_OK;
          });
      // A call that fails to start brings no answer, so it counts as answered; otherwise the
      // silence would look like a hang.
      if (!view_ || FAILED(view_->ExecuteScript(kProbeScript, answered.Get()))) probe_.answered();
      return schedule();
    }
    case ScriptProbe::Step::recover:
      // State is cleared before the callback, so hung_ may start a new load without having it
      // undone here.
      stopped();
      if (hung_) hung_();
      return;
    case ScriptProbe::Step::wait:
      return schedule();
  }
}

}  // namespace mirvel::platform::win32
