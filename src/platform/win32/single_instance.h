// One client per user session. The first start creates a named mutex in the
// session's namespace (Local\<identifier>) and a message-only receiver
// window; a later start finds that receiver and hands its request over with
// WM_COPYDATA (the record of activation_record.h), then ends.
//
// The receiver is message-only on purpose: it never shows, takes no
// broadcasts and is not among the top-level windows other programs walk;
// later starts look for it under HWND_MESSAGE by class and by the identifier
// as its name. The mutex decides which of two simultaneous starts wins; the
// loser waits a few seconds for the winner's receiver to appear.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/backend.h"
#include "platform/win32/win32_owners.h"

namespace mirvel::platform::win32 {

class SingleInstance {
 public:
  // Called on the thread that claimed, from inside WM_COPYDATA: it must
  // return quickly. False when the request cannot be taken any more.
  using RequestSink = std::function<bool(InstanceRequest)>;

  struct Outcome {
    InstanceClaim claim;
    // Set for the primary instance; keep it for the life of the process.
    std::unique_ptr<SingleInstance> held;
  };

  static Outcome claim(const std::string& app_identifier, const InstanceRequest& request, RequestSink sink);

  ~SingleInstance() = default;
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

 private:
  explicit SingleInstance(RequestSink sink) : sink_(std::move(sink)) {}
  static LRESULT CALLBACK receiver_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT receive(const COPYDATASTRUCT* data);

  RequestSink sink_;
  KernelHandle mutex_;
  WindowHandle receiver_;
};

}  // namespace mirvel::platform::win32
