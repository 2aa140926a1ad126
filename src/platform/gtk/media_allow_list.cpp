/*
 * Turns the allowances into text lines and back, with storable_origin as the one test for an
 * origin that is added through allow(), read or written. Parsing fills sets, so the order of lines
 * and repeated lines do not matter; formatting writes the microphone lines before the camera
 * lines.
 */
#include "platform/gtk/media_allow_list.h"

#include <utility>

namespace mirvel::platform::gtk {

namespace {

constexpr std::string_view kMicrophone = "microphone ";
constexpr std::string_view kCamera = "camera ";

std::set<std::string>& set_of(MediaAllowList& list, MediaDevice device) {
  return device == MediaDevice::microphone ? list.microphone : list.camera;
}

}  // namespace

bool storable_origin(std::string_view origin) {
  if (origin.empty() || origin.size() > kMaxOriginBytes) return false;
  // Bytes above 127 fail either way: as signed chars they are negative, as unsigned ones they lie
  // above '~'.
  for (char c : origin)
    if (c <= ' ' || c > '~') return false;
  auto separator = origin.find("://");
  return separator != std::string_view::npos && separator > 0 && separator + 3 < origin.size();
}

bool MediaAllowList::allows(MediaDevice device, const std::string& origin) const {
  const auto& origins = device == MediaDevice::microphone ? microphone : camera;
  return origins.contains(origin);
}

void MediaAllowList::allow(MediaDevice device, std::string origin) {
  if (storable_origin(origin)) set_of(*this, device).insert(std::move(origin));
}

MediaAllowList parse_media_allow_list(std::string_view text) {
  MediaAllowList list;
  if (text.size() > kMaxAllowListBytes) return list;
  while (!text.empty()) {
    auto end = text.find('\n');
    // Without a newline, end is npos and the line is all the remaining text, so the last line
    // needs no terminator.
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);  // edited on another system
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.starts_with(kMicrophone)) {
      line.remove_prefix(kMicrophone.size());
      if (storable_origin(line)) list.microphone.emplace(line);
    } else if (line.starts_with(kCamera)) {
      line.remove_prefix(kCamera.size());
      if (storable_origin(line)) list.camera.emplace(line);
    }
  }
  return list;
}

std::string format_media_allow_list(const MediaAllowList& list) {
  std::string text;
  for (const auto& origin : list.microphone)
    if (storable_origin(origin)) text.append(kMicrophone).append(origin).append("\n");
  for (const auto& origin : list.camera)
    if (storable_origin(origin)) text.append(kCamera).append(origin).append("\n");
  return text;
}

}  // namespace mirvel::platform::gtk
