/*
 * Compiles a glob into a list of tokens and matches whole labels against it. Compiling and
 * matching both read text through next_character, so pattern and label agree on what one character
 * is, even for bytes outside well-formed UTF-8. A pattern made only of literals drops its tokens
 * and is compared as a plain string; otherwise tokens and text are walked together, returning to
 * the latest star on a mismatch.
 */
#include "util/glob.h"

#include <algorithm>

namespace mirvel {
namespace {

// Bytes outside well-formed UTF-8 get values above every code point, so they
// only ever equal themselves.
constexpr std::uint32_t kStrayByteBase = 0x80000000u;

struct Character {
  std::uint32_t value;
  std::size_t length;  // bytes
};

// Decodes the character at `pos` (pos < text.size()).
Character next_character(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  std::uint32_t value = 0;
  std::uint32_t minimum = 0;
  // C0 and C1 could only start overlong forms and F5 upwards would exceed U+10FFFF, so they fall
  // through to the stray case, as do lone continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1Fu, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0Fu, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07u, minimum = 0x10000;
  } else {
    return {kStrayByteBase + lead, 1};
  }
  // A sequence cut off by the end of the text gives up only its lead byte; the bytes after it are
  // then read as characters of their own.
  if (pos + length > text.size()) return {kStrayByteBase + lead, 1};
  for (std::size_t k = 1; k < length; ++k) {
    const auto byte = static_cast<unsigned char>(text[pos + k]);
    if ((byte & 0xC0u) != 0x80u) return {kStrayByteBase + lead, 1};
    value = (value << 6) | (byte & 0x3Fu);
  }
  // The minimum catches overlong forms that the lead byte lets through: E0 80 80 decodes to 0,
  // below 0x800.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {kStrayByteBase + lead, 1};
  return {value, length};
}

// Reads one class member or pattern literal at `pos`, honouring "\".
// Returns false when a "\" ends the pattern.
bool read_literal(std::string_view pattern, std::size_t& pos, std::uint32_t& value) {
  if (pattern[pos] == '\\') {
    if (pos + 1 >= pattern.size()) return false;
    ++pos;
  }
  const Character c = next_character(pattern, pos);
  value = c.value;
  pos += c.length;
  return true;
}

}  // namespace

bool GlobPattern::Token::matches(std::uint32_t character) const {
  switch (kind) {
    case Kind::kLiteral:
      return character == literal;
    case Kind::kAnyOne:
    case Kind::kAnySequence:
      return true;
    case Kind::kClass: {
      const bool in_class = std::any_of(ranges.begin(), ranges.end(), [character](const Range& range) {
        return character >= range.first && character <= range.last;
      });
      // A stray byte lies above every code point, so a range between two code points cannot hold
      // it and the negated class matches it.
      return in_class != negated;
    }
  }
  return false;
}

Result<GlobPattern> GlobPattern::compile(std::string_view pattern) {
  GlobPattern glob;
  glob.pattern_ = std::string(pattern);
  std::size_t pos = 0;
  while (pos < pattern.size()) {
    const char c = pattern[pos];
    Token token;
    if (c == '*') {
      token.kind = Kind::kAnySequence;
      ++pos;
      // Consecutive stars mean the same as one.
      if (!glob.tokens_.empty() && glob.tokens_.back().kind == Kind::kAnySequence) continue;
    } else if (c == '?') {
      token.kind = Kind::kAnyOne;
      ++pos;
    } else if (c == '[') {
      token.kind = Kind::kClass;
      const std::size_t open = pos++;
      if (pos < pattern.size() && (pattern[pos] == '!' || pattern[pos] == '^')) {
        token.negated = true;
        ++pos;
      }
      bool first_member = true;
      bool closed = false;
      while (pos < pattern.size()) {
        // A "]" closes the class only once a member has been read: "[]a]" holds "]" and "a", while
        // "[]" is unterminated.
        if (pattern[pos] == ']' && !first_member) {
          closed = true;
          ++pos;
          break;
        }
        first_member = false;
        Range range{};
        // A "\" that ends the pattern leaves `closed` false, so it is reported as an unterminated
        // class.
        if (!read_literal(pattern, pos, range.first)) break;
        range.last = range.first;
        // A "-" makes a range only with a member on both sides: in "[a-]" a "]" follows it, so the
        // next pass reads it as a member.
        if (pos + 1 < pattern.size() && pattern[pos] == '-' && pattern[pos + 1] != ']') {
          ++pos;
          if (!read_literal(pattern, pos, range.last)) break;
          if (range.last < range.first) {
            return make_error("glob pattern \"" + glob.pattern_ + "\": reversed range in class at offset " +
                              std::to_string(open));
          }
        }
        token.ranges.push_back(range);
      }
      if (!closed) {
        return make_error("glob pattern \"" + glob.pattern_ + "\": unterminated \"[\" at offset " +
                          std::to_string(open));
      }
    } else {
      token.kind = Kind::kLiteral;
      const std::size_t start = pos;
      if (!read_literal(pattern, pos, token.literal)) {
        return make_error("glob pattern \"" + glob.pattern_ + "\": \"\\\" at the end escapes nothing");
      }
      // Keep the literal's bytes as written (minus the escape) for the fast path.
      const std::size_t byte_start = pattern[start] == '\\' ? start + 1 : start;
      glob.literal_text_.append(pattern.substr(byte_start, pos - byte_start));
    }
    if (token.kind != Kind::kLiteral) glob.literal_ = false;
    glob.tokens_.push_back(std::move(token));
  }
  // Only the form that matching will use is kept. An empty pattern stays literal and so matches
  // only empty text.
  if (glob.literal_) {
    glob.tokens_.clear();
  } else {
    glob.literal_text_.clear();
  }
  return glob;
}

bool GlobPattern::matches(std::string_view text) const {
  if (literal_) return text == literal_text_;

  // Two-pointer matching: remember the last "*" and the text position it
  // resumed from; on a mismatch let that star swallow one more character.
  const std::size_t token_count = tokens_.size();
  constexpr std::size_t kNoStar = static_cast<std::size_t>(-1);
  std::size_t token = 0;
  std::size_t pos = 0;
  std::size_t star_token = kNoStar;
  std::size_t star_pos = 0;
  while (pos < text.size()) {
    if (token < token_count && tokens_[token].kind == Kind::kAnySequence) {
      // The star takes nothing at first; star_pos marks where the text after it begins.
      star_token = token++;
      star_pos = pos;
      continue;
    }
    const Character c = next_character(text, pos);
    if (token < token_count && tokens_[token].matches(c.value)) {
      ++token;
      pos += c.length;
      continue;
    }
    if (star_token == kNoStar) return false;
    // Retrying from the latest star is enough, as it can swallow whatever an earlier one would
    // have. With "*ab" on "aab", "b" fails on the second "a", star_pos goes from 0 to 1, and "ab"
    // matches from there.
    token = star_token + 1;
    star_pos += next_character(text, star_pos).length;
    pos = star_pos;
  }
  while (token < token_count && tokens_[token].kind == Kind::kAnySequence) ++token;
  return token == token_count;
}

}  // namespace mirvel
