// Reaching the installed WebView2 runtime: WebView2Loader.dll is shipped
// beside the executable and loaded at run time (mingw cannot link the SDK's
// static loader), so a test can put a stand-in runtime in its place.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <functional>
#include <string>

#include "WebView2.h"
#include "util/result.h"

namespace mirvel::platform::win32 {

inline constexpr const wchar_t* kLoaderFileName = L"WebView2Loader.dll";
inline constexpr const char* kCreateEnvironmentExport = "CreateCoreWebView2EnvironmentWithOptions";

using EnvironmentReady = std::function<void(HRESULT result, Microsoft::WRL::ComPtr<ICoreWebView2Environment>)>;

class WebView2Environment {
 public:
  // Loads the loader from folder (the executable's own). Fails with a text
  // that says what is missing.
  static Result<WebView2Environment> load(const std::wstring& folder);

  // Starts creating an environment whose profile lives in profile_folder;
  // ready runs later on this thread. A failure to start is returned at once
  // (ready is then not called).
  Result<void> create(const std::wstring& profile_folder, EnvironmentReady ready) const;

 private:
  using CreateFunction = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  explicit WebView2Environment(CreateFunction create) : create_(create) {}
  CreateFunction create_;
};

// "<what> (HRESULT 0x80004005)"; a missing runtime (0x80070002) is named
// plainly instead of what failed because of it.
std::string describe_failure(const std::string& what, HRESULT result);

}  // namespace mirvel::platform::win32
