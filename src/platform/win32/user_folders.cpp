#include "platform/win32/user_folders.h"

// clang-format off
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include "platform/win32/system_error.h"
#include "platform/win32/text_encoding.h"

namespace mirvel::platform::win32 {

namespace {

Result<std::wstring> local_app_data() {
  PWSTR path = nullptr;
  // KF_FLAG_CREATE: a fresh profile may not have made the folder yet.
  HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &path);
  std::wstring folder = SUCCEEDED(result) && path != nullptr ? std::wstring(path) : std::wstring();
  CoTaskMemFree(path);  // also when the call failed
  if (FAILED(result)) return make_error("no local application data folder: " + hresult_text(result));
  return folder;
}

bool is_folder(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

Result<std::wstring> profile_folder(const std::string& profile_name) {
  // The name is one folder inside LocalAppData, never the folder itself or a path.
  if (profile_name.empty() || profile_name == "." || profile_name == ".." ||
      profile_name.find_first_of("\\/:") != std::string::npos) {
    return make_error("profile name \"" + profile_name + "\" is not a folder name");
  }
  auto base = local_app_data();
  if (!base) return base.error();
  std::wstring folder = *base;
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  folder += widen(profile_name);
  if (CreateDirectoryW(folder.c_str(), nullptr) || is_folder(folder)) return folder;
  DWORD code = GetLastError();
  return make_error("cannot create the profile folder " + narrow(folder) + ": " + system_error_text(code));
}

}  // namespace mirvel::platform::win32
