// Owners for the Win32 handles the backend keeps: each frees its handle with
// the one call that matches how it was made. COM pointers use WRL's ComPtr.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <objbase.h>

#include <utility>

namespace mirvel::platform::win32 {

template <typename Handle, void (*Release)(Handle)>
class Owned {
 public:
  Owned() = default;
  explicit Owned(Handle handle) : handle_(handle) {}
  ~Owned() { reset(); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }

  Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  Handle release() { return std::exchange(handle_, nullptr); }
  void reset(Handle handle = nullptr) {
    if (handle_ != nullptr) Release(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_ = nullptr;
};

namespace release {
// System functions are imported from DLLs, so their addresses are not
// constants a template can take; these small functions are.
inline void window(HWND handle) { DestroyWindow(handle); }
inline void menu(HMENU handle) { DestroyMenu(handle); }
inline void icon(HICON handle) { DestroyIcon(handle); }
inline void bitmap(HBITMAP handle) { DeleteObject(handle); }
inline void kernel(HANDLE handle) { CloseHandle(handle); }
inline void library(HMODULE handle) { FreeLibrary(handle); }
}  // namespace release

using WindowHandle = Owned<HWND, &release::window>;
using MenuHandle = Owned<HMENU, &release::menu>;
using IconHandle = Owned<HICON, &release::icon>;
using BitmapHandle = Owned<HBITMAP, &release::bitmap>;
using KernelHandle = Owned<HANDLE, &release::kernel>;
using LibraryHandle = Owned<HMODULE, &release::library>;

// COM for the calling thread, apartment-threaded, for as long as it lives.
class ComApartment {
 public:
  ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComApartment() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

}  // namespace mirvel::platform::win32
