// The options handed to the WebView2 loader when the environment is created:
// the browser-argument text and the runtime version the SDK was built for.
// The SDK's own options class needs parts of WRL that mingw lacks, so this is
// a small COM object of our own.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <string>

#include "WebView2.h"

namespace mirvel::platform::win32 {

// Switches every web view of the shell starts with.
inline constexpr const wchar_t* kBrowserArguments = L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";

// The runtime version that the pinned SDK (1.0.2903.40) targets; the loader
// picks an installed runtime at least this new.
inline constexpr const wchar_t* kTargetRuntimeVersion = L"131.0.2903.40";

Microsoft::WRL::ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(std::wstring browser_arguments);

}  // namespace mirvel::platform::win32
