// Names and places for the files a page downloads, and whether one arrived
// whole. The suggested name comes from the page (its Content-Disposition
// header or the link), so it is made safe before it names anything on disk.
// Pure text work, so it can be fuzzed without a desktop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace mirvel::platform::gtk {

// Longest name safe_download_name gives, in bytes; leaves room for a number
// within the usual 255-byte limit of one file name.
inline constexpr std::size_t kMaxDownloadNameBytes = 200;
// Highest number tried after "name (1)", "name (2)", ...
inline constexpr unsigned kMaxDownloadNumber = 9999;

// One plain file name in valid UTF-8: path separators, control characters and
// broken UTF-8 become "_", leading dots and surrounding spaces go (so no "..",
// no hidden file), an overlong name is shortened keeping its extension, and
// nothing left gives "download".
std::string safe_download_name(std::string_view suggested);

// "report.pdf", 2 -> "report (2).pdf"; "archive.tar.gz", 1 -> "archive (1).tar.gz";
// number 0 gives the name unchanged.
std::string numbered_download_name(std::string_view name, unsigned number);

enum class NameClaim { Claimed, Taken, Failed };

// Tries name, then its numbered forms, until claim() takes one; an error when
// claim() fails for another reason or every number up to kMaxDownloadNumber is taken.
Result<std::string> claim_download_name(std::string_view name,
                                        const std::function<NameClaim(const std::string&)>& claim);

// The folder downloads go to: the user's XDG download folder when it is set
// to an absolute path, else "Downloads" in the home folder; empty when
// neither is known.
std::string download_folder(const char* xdg_download_dir, const char* home_dir);

// False when a download ended short of the length its response announced
// (the engine reports a connection dropped midway as a finished download).
// The length is only comparable without a content coding; announced 0 means
// no length was given.
bool download_is_whole(std::uint64_t announced, std::uint64_t received, std::string_view content_coding);

}  // namespace mirvel::platform::gtk
