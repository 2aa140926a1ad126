#include "platform/win32/single_instance.h"

#include <span>
#include <utility>

#include "platform/win32/activation_record.h"
#include "platform/win32/system_error.h"
#include "platform/win32/text_encoding.h"

namespace mirvel::platform::win32 {

namespace {
constexpr wchar_t kReceiverClass[] = L"MIRVEL instance";
// Tells our record from any other WM_COPYDATA sent to the receiver ("MRV1").
constexpr ULONG_PTR kActivationMagic = 0x4D525631;
// A winner that has its mutex but not yet its receiver makes it within
// milliseconds; this is the margin for a loaded machine.
constexpr DWORD kFindReceiverFor = 5000;
constexpr DWORD kFindReceiverEvery = 50;
constexpr UINT kSendTimeout = 5000;

std::wstring object_name(const std::string& app_identifier) {
  // A backslash would name a different namespace.
  std::wstring name = widen(app_identifier);
  for (auto& c : name)
    if (c == L'\\') c = L'_';
  return name;
}

HWND find_receiver(const std::wstring& name) {
  for (DWORD waited = 0;; waited += kFindReceiverEvery) {
    HWND found = FindWindowExW(HWND_MESSAGE, nullptr, kReceiverClass, name.c_str());
    if (found != nullptr || waited >= kFindReceiverFor) return found;
    Sleep(kFindReceiverEvery);
  }
}

InstanceClaim unreachable(std::string why) { return {InstanceRole::Unreachable, std::move(why)}; }

InstanceClaim hand_over(const std::wstring& name, const InstanceRequest& request) {
  auto record = encode_activation(request);
  if (!record) return unreachable("the link is too long or not valid text to hand over");
  HWND receiver = find_receiver(name);
  if (receiver == nullptr) return unreachable("its message window did not appear within 5 seconds");

  // Only the foreground process may hand on the right to come forward: give
  // it to the running instance before it is asked to show its window.
  DWORD process = 0;
  GetWindowThreadProcessId(receiver, &process);
  if (process != 0) AllowSetForegroundWindow(process);

  COPYDATASTRUCT data{};
  data.dwData = kActivationMagic;
  data.cbData = static_cast<DWORD>(record->size());
  data.lpData = record->data();
  DWORD_PTR answer = 0;
  SetLastError(ERROR_SUCCESS);
  LRESULT sent = SendMessageTimeoutW(receiver, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                     SMTO_ABORTIFHUNG | SMTO_BLOCK, kSendTimeout, &answer);
  if (sent == 0) {
    DWORD error = GetLastError();
    if (error == ERROR_TIMEOUT || error == ERROR_SUCCESS) return unreachable("it did not answer within 5 seconds");
    return unreachable(system_error_text(error));
  }
  if (answer != TRUE) return unreachable("it did not take the request");
  return {InstanceRole::HandedOver, {}};
}
}  // namespace

SingleInstance::Outcome SingleInstance::claim(const std::string& app_identifier, const InstanceRequest& request,
                                              RequestSink sink) {
  const std::wstring name = object_name(app_identifier);
  const std::wstring mutex_name = L"Local\\" + name;
  SetLastError(ERROR_SUCCESS);
  KernelHandle mutex(CreateMutexW(nullptr, FALSE, mutex_name.c_str()));
  const DWORD created = GetLastError();
  if (!mutex)
    return {unreachable("the session's instance lock could not be opened: " + system_error_text(created)), {}};
  if (created == ERROR_ALREADY_EXISTS) {
    mutex.reset();
    return {hand_over(name, request), {}};
  }

  std::unique_ptr<SingleInstance> held(new SingleInstance(std::move(sink)));
  held->mutex_ = std::move(mutex);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &SingleInstance::receiver_proc;
  window_class.hInstance = instance;
  window_class.lpszClassName = kReceiverClass;
  // Without a receiver this instance still runs; later starts then say that
  // it could not be reached.
  if (RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS)
    held->receiver_.reset(
        CreateWindowExW(0, kReceiverClass, name.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, held.get()));
  return {{InstanceRole::Primary, {}}, std::move(held)};
}

LRESULT CALLBACK SingleInstance::receiver_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<SingleInstance*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr && message == WM_COPYDATA) return self->receive(reinterpret_cast<const COPYDATASTRUCT*>(lparam));
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT SingleInstance::receive(const COPYDATASTRUCT* data) {
  // Anything in the session may send this message: check before reading,
  // read no more than cbData, and copy out before returning.
  if (data == nullptr || data->dwData != kActivationMagic) return FALSE;
  if (data->cbData > kMaxActivationRecord || (data->cbData > 0 && data->lpData == nullptr)) return FALSE;
  auto request = decode_activation(std::span(static_cast<const std::uint8_t*>(data->lpData), data->cbData));
  if (!request || !sink_) return FALSE;
  return sink_(std::move(*request)) ? TRUE : FALSE;
}

}  // namespace mirvel::platform::win32
