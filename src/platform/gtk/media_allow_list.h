// The microphone and camera allowances the user gave, as kept in the
// profile folder so they outlive the run: one "microphone <origin>" or
// "camera <origin>" line each. The file is read back as outside input (it
// may be damaged or edited by hand): a line that is not exactly of that
// form is passed over. Pure text work, so it can be fuzzed without a desktop.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

namespace mirvel::platform::gtk {

// Larger files are not read at all.
inline constexpr std::size_t kMaxAllowListBytes = 64 * 1024;
inline constexpr std::size_t kMaxOriginBytes = 1024;

enum class MediaDevice { microphone, camera };

struct MediaAllowList {
  std::set<std::string> microphone;  // origins, "scheme://host:port"
  std::set<std::string> camera;

  bool allows(MediaDevice device, const std::string& origin) const;
  void allow(MediaDevice device, std::string origin);
  bool operator==(const MediaAllowList&) const = default;
};

// What the text keeps; anything unreadable counts for nothing.
MediaAllowList parse_media_allow_list(std::string_view text);
// The text parse_media_allow_list reads back as the same list.
std::string format_media_allow_list(const MediaAllowList& list);

// An origin the list can hold: "scheme://host", printable ASCII without
// spaces, not longer than kMaxOriginBytes.
bool storable_origin(std::string_view origin);

}  // namespace mirvel::platform::gtk
