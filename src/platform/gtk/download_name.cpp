/*
 * Turns a name suggested by a page into one that can be used on disk, and finds a free variant of
 * it. Cleaning decodes the text one UTF-8 sequence at a time, replaces what is refused, trims the
 * ends and only then shortens, so the later steps can rely on valid UTF-8. Shortening and
 * numbering share one rule for where the extension starts, which keeps ".tar.gz" together in both.
 * Claiming leaves the file system to its caller's function, and the remaining helpers pick the
 * folder and compare byte counts. No state is kept between calls.
 */
#include "platform/gtk/download_name.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace mirvel::platform::gtk {

namespace {

constexpr std::string_view kFallbackName = "download";
// The dot is counted, so at most 15 bytes may follow it.
constexpr std::size_t kMaxExtensionBytes = 16;
// Extensions of two parts that a number must not split.
constexpr std::array<std::string_view, 5> kCompoundExtensions = {".tar.gz", ".tar.bz2", ".tar.xz", ".tar.zst",
                                                                 ".tar.lz"};

// Length of the well-formed UTF-8 sequence at text[at], or 0 when it is broken
// (overlong forms, surrogates and code points past U+10FFFF included).
std::size_t utf8_sequence(std::string_view text, std::size_t at, std::uint32_t& code) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  std::uint8_t lead = byte(at);
  // A continuation byte (0x80 to 0xBF) cannot start a sequence and gets length 0, as do leads from
  // 0xF8 up.
  std::size_t length = lead < 0x80             ? 1
                       : (lead & 0xE0) == 0xC0 ? 2
                       : (lead & 0xF0) == 0xE0 ? 3
                       : (lead & 0xF8) == 0xF0 ? 4
                                               : 0;
  // Refusing a sequence cut off by the end of the text also keeps the reads below in range.
  if (length == 0 || at + length > text.size()) return 0;
  // The mask keeps the payload bits of the lead: 0x1F, 0x0F or 0x07 for two, three or four bytes.
  // E2 82 AC starts as 0x2, grows to 0x82 and ends as 0x20AC.
  code = length == 1 ? lead : lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  // Indexed by length. C0 AF would decode to 0x2F, a slash, but two bytes must reach at least
  // 0x80, so it is refused.
  static constexpr std::array<std::uint32_t, 5> kSmallest = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// Judges the decoded code point, not raw bytes: C3 89 contains a byte between 0x80 and 0x9F, yet
// its code is 0xC9 and it stays.
bool unsafe_character(std::uint32_t code) {
  return code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F) || code == '/' || code == '\\';
}

// Only text is folded, and only for ASCII letters, so the suffix must be given in lower case.
bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  if (suffix.size() > text.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b); });
}

// Where the extension starts, or name.size() when there is none.
std::size_t extension_start(std::string_view name) {
  // Tried before the last dot, which would find just ".gz". The name must be longer than the
  // compound, so something remains in front of it.
  for (std::string_view compound : kCompoundExtensions)
    if (name.size() > compound.size() && ends_with_ignoring_case(name, compound)) return name.size() - compound.size();
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name.size();
  std::string_view extension = name.substr(dot);
  // A lone final dot, a long tail or one with a space, as in "v1. final notes", counts as part of
  // the name.
  if (extension.size() < 2 || extension.size() > kMaxExtensionBytes || extension.find(' ') != std::string_view::npos)
    return name.size();
  return dot;
}

// Dots and spaces may be mixed at the front, but only spaces go at the end: " ..a. " becomes "a.".
// Text made up of nothing else becomes empty.
void trim(std::string& text, bool leading_dots) {
  std::size_t begin = 0;
  while (begin < text.size() && (text[begin] == ' ' || (leading_dots && text[begin] == '.'))) ++begin;
  std::size_t end = text.size();
  while (end > begin && text[end - 1] == ' ') --end;
  text = text.substr(begin, end - begin);
}

// Cuts text to at most bytes, never inside a UTF-8 sequence (text is valid UTF-8).
void cut_to(std::string& text, std::size_t bytes) {
  // Past this check text[bytes] is in range. It is the first byte dropped, so while it is a
  // continuation byte the cut moves back: 61 C3 A9 cut to 2 bytes leaves just 61.
  if (text.size() <= bytes) return;
  while (bytes > 0 && (static_cast<std::uint8_t>(text[bytes]) & 0xC0) == 0x80) --bytes;
  text.resize(bytes);
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
  std::string name;
  name.reserve(suggested.size());
  for (std::size_t at = 0; at < suggested.size();) {
    std::uint32_t code = 0;
    std::size_t length = utf8_sequence(suggested, at, code);
    if (length == 0 || unsafe_character(code)) {
      name += '_';
      // A broken sequence advances one byte so that decoding can pick up at the next, while a
      // refused character is skipped whole and gives one "_".
      at += length == 0 ? 1 : length;
    } else {
      name.append(suggested.substr(at, length));
      at += length;
    }
  }
  // Runs after the replacement, so "../a" has become ".._a" and ends as "_a".
  trim(name, true);
  if (name.size() > kMaxDownloadNameBytes) {
    std::size_t split = extension_start(name);
    std::string extension = name.substr(split);
    name.resize(split);
    // The extension has at most 16 bytes, so this cannot underflow and at least 184 bytes remain
    // for the rest. With ".pdf" the stem is cut to 196.
    cut_to(name, kMaxDownloadNameBytes - extension.size());
    // The cut may have left a space right before the extension.
    trim(name, false);
    name += extension;
  }
  return name.empty() ? std::string(kFallbackName) : name;
}

std::string numbered_download_name(std::string_view name, unsigned number) {
  if (number == 0) return std::string(name);
  std::size_t split = extension_start(name);
  std::string numbered(name.substr(0, split));
  numbered += " (" + std::to_string(number) + ")";
  numbered.append(name.substr(split));
  return numbered;
}

Result<std::string> claim_download_name(std::string_view name,
                                        const std::function<NameClaim(const std::string&)>& claim) {
  // Number 0 tries the plain name first. Only Taken moves on to the next number; a failure ends
  // the search at once.
  for (unsigned number = 0; number <= kMaxDownloadNumber; ++number) {
    std::string candidate = numbered_download_name(name, number);
    switch (claim(candidate)) {
      case NameClaim::Claimed:
        return candidate;
      case NameClaim::Failed:
        return make_error("cannot create \"" + candidate + "\"");
      case NameClaim::Taken:
        break;
    }
  }
  return make_error("every name for \"" + std::string(name) + "\" is taken");
}

std::string download_folder(const char* xdg_download_dir, const char* home_dir) {
  // A relative value is ignored and the home folder is used instead.
  if (xdg_download_dir != nullptr && xdg_download_dir[0] == '/') return xdg_download_dir;
  if (home_dir == nullptr || home_dir[0] != '/') return {};
  std::string folder = home_dir;
  // Both "/home/a" and "/home/a/" give "/home/a/Downloads".
  if (folder.back() != '/') folder += '/';
  return folder + "Downloads";
}

bool download_is_whole(std::uint64_t announced, std::uint64_t received, std::string_view content_coding) {
  constexpr std::string_view kIdentity = "identity";
  bool comparable = content_coding.empty() ||
                    (content_coding.size() == kIdentity.size() && ends_with_ignoring_case(content_coding, kIdentity));
  // With 1000 bytes announced and 600 received the result is false without a coding, but true
  // under "gzip", where the counts cannot be compared. Receiving more than announced also passes.
  return announced == 0 || !comparable || received >= announced;
}

}  // namespace mirvel::platform::gtk
