/*
 * Writes a notification as a Windows toast document and picks the application identity it is shown
 * under. Page text passes through xml_escape() before it enters the document, and the folder test
 * works on a normalized copy of the path.
 */
#include "extensions/notification/toast_xml.h"

namespace mirvel::notification {

namespace {

char lower_slash(char c) {
  if (c == '\\') return '/';
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// "C:\App\Build\Default\Bin\" becomes "c:/app/build/default/bin". Trailing separators must go, or
// the ending would not match.
std::string normalized_dir(std::string_view dir) {
  std::string out;
  out.reserve(dir.size());
  for (char c : dir) out += lower_slash(c);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

bool ends_with_folder(const std::string& dir, std::string_view ending) {
  if (dir.size() < ending.size() || dir.compare(dir.size() - ending.size(), ending.size(), ending) != 0) return false;
  // "/x/mybuild/default/..." must not match "build/default/...".
  return dir.size() == ending.size() || dir[dir.size() - ending.size() - 1] == '/';
}

}  // namespace

// Working character by character keeps the "&" of an entity just written from being escaped again.
std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// The name goes into an attribute unescaped, which holds for the names in kToastSounds because
// they are only letters and digits.
std::string windows_sound_event(const ToastSound& sound) {
  return std::string("ms-winsoundevent:Notification.") + (sound.looping ? "Looping." : "") + std::string(sound.name);
}

std::string toast_app_identity(std::string_view identifier, std::string_view executable_dir) {
  std::string dir = normalized_dir(executable_dir);
  for (std::string_view ending : kDevelopmentOutputDirs) {
    if (ends_with_folder(dir, ending)) return std::string(kPowerShellAppIdentity);
  }
  return std::string(identifier);
}

platform::ToastXml build_toast_xml(const ToastContent& content, std::string app_identity) {
  std::string xml = "<toast duration=\"short\" launch=\"" + std::string(kToastLaunchArgument) +
                    "\"><visual><binding template=\"ToastGeneric\">";
  xml += "<text>" + xml_escape(content.title) + "</text>";
  // An absent or empty body leaves the toast with its title line only.
  if (content.body && !content.body->empty()) xml += "<text>" + xml_escape(*content.body) + "</text>";
  xml += "</binding></visual>";
  if (content.sound) {
    // The loop attribute is "false" even for a "Looping." event, so Alarm and Call sounds play
    // once.
    xml += "<audio src=\"" + windows_sound_event(*content.sound) + "\" loop=\"false\"/>";
  } else {
    xml += "<audio silent=\"true\"/>";
  }
  xml += "</toast>";
  return platform::ToastXml{.app_identity = std::move(app_identity), .xml = std::move(xml)};
}

}  // namespace mirvel::notification
