// Runs the GTK backend's loop on the test's main thread while the test's
// steps run on a second thread, so a step can wait for what the desktop
// does without blocking the loop. Every backend callback is recorded as one
// text line; steps wait for lines in order.
#pragma once

#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/backend.h"

namespace mirvel::platform::gtk {
struct BackendTuning;
}

namespace mirvel::platform::gtk::testing {

// Runs fn on the backend's loop thread and waits for its result; call from
// another thread while the loop runs.
template <class F>
auto run_on_loop(Backend& backend, F fn) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
  auto result = task->get_future();
  backend.post([task] { (*task)(); });
  return result.get();
}

class BackendHarness {
 public:
  BackendHarness();
  // A backend with shorter limits than the client's.
  explicit BackendHarness(const BackendTuning& tuning);

  Backend& backend() { return *backend_; }

  // Runs the loop here; steps run on a thread of their own once the loop is
  // ready. When the steps return, the loop is asked to end with code 0
  // (unless something ended it already). Returns run()'s exit code.
  int run(const std::function<void(BackendHarness&)>& steps);

  // Runs fn on the loop thread and waits for its result.
  template <class F>
  auto on_loop(F fn) -> std::invoke_result_t<F> {
    return run_on_loop(*backend_, std::move(fn));
  }

  // Waits for the next recorded line that starts with prefix, after the
  // previous line this returned; returns the whole line.
  std::string next(const std::string& prefix);
  // Waits until any line so far starts with prefix; leaves the place of next() alone.
  std::string seen(const std::string& prefix);
  std::vector<std::string> lines() const;
  void record(std::string line);

  // How endpoint requests are answered; by default with a JSON description.
  std::function<void(EndpointRequest, EndpointResponder)> endpoint;
  // Whether close requests are vetoed (the window then hides, as the client's does).
  bool veto_close = true;
  // What an activation is answered; by default it is taken.
  std::function<Result<void>(const InstanceRequest&)> answer_activation;

 private:
  BackendCallbacks callbacks();

  std::unique_ptr<Backend> backend_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::size_t cursor_ = 0;
};

// The answer the default endpoint gives: status 200 and a JSON object with
// method, path, label, origin, header names, body size and Adler-32 of the body.
EndpointResponse describe_request(const EndpointRequest& request);
std::uint32_t adler32(const std::vector<std::uint8_t>& bytes);

// The lines the harness records for a shortcut's events.
std::string pressed(const HotKey& key);
std::string released(const HotKey& key);

// The shortcut lines recorded between the last two press-and-release pairs
// of `sentinel`. A sentinel pressed after the keys under test shows, once its
// release is recorded, that every event before it has arrived.
std::vector<std::string> hotkey_events_before_sentinel(const std::vector<std::string>& lines, const HotKey& sentinel);

// Whom the tests' shortcut facilities are set up for.
inline const HotKeyOwner kTestHotKeyOwner{"io.mirvel.test", "MIRVEL"};

// The main window as the client describes it, loading start_url.
WindowSpec client_window_spec(const std::string& start_url, std::vector<std::string> scripts = {});

// Repeats check (with short pauses) until it holds. No deadline: the test
// runner's timeout ends a test that never gets there.
void eventually(const std::function<bool()>& check);

}  // namespace mirvel::platform::gtk::testing
