#include <windows.h>

#include <string>

#include "platform/backend.h"
#include "platform/win32/system_error.h"
#include "platform/win32/text_encoding.h"

namespace mirvel::platform {

namespace {
struct ThreadTask {
  const char* name;
  const std::function<void()>* fn;
};

// Names the thread where the system knows thread names (absent on older
// systems and under some compatibility layers, so looked up at run time).
void name_current_thread(const char* name) {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  auto set =
      reinterpret_cast<SetDescription>(reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SetThreadDescription")));
  if (set != nullptr) set(GetCurrentThread(), win32::widen(name).c_str());
}

DWORD WINAPI thread_main(void* raw) {
  auto* task = static_cast<ThreadTask*>(raw);
  name_current_thread(task->name);
  (*task->fn)();
  return 0;
}
}  // namespace

Result<void> run_on_dedicated_thread(const char* name, std::size_t stack_bytes, const std::function<void()>& fn) {
  ThreadTask task{name, &fn};
  // The size is the stack's reservation, as for the main thread's 1 MiB.
  HANDLE thread = CreateThread(nullptr, stack_bytes, &thread_main, &task, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return make_error(win32::system_error_text(GetLastError()));
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return {};
}

}  // namespace mirvel::platform
