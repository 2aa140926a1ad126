#include "bridge/json_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "util/percent.h"

namespace mirvel::bridge {

namespace {

bool nesting_exceeds(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// Length of the valid UTF-8 sequence at the start of `text`, 0 when it is
// not one (overlong forms, surrogates and values above U+10FFFF included).
std::size_t valid_sequence_length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2;
  else if (lead == 0xE0)
    length = 3, low = 0xA0;
  else if (lead == 0xED)
    length = 3, high = 0x9F;
  else if (lead >= 0xE1 && lead <= 0xEF)
    length = 3;
  else if (lead == 0xF0)
    length = 4, low = 0x90;
  else if (lead >= 0xF1 && lead <= 0xF3)
    length = 4;
  else if (lead == 0xF4)
    length = 4, high = 0x8F;
  else
    return 0;
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// What one byte becomes: 0 plain, 1 a two-character escape, 2 a \u00XX
// escape, 3 the start of a non-ASCII sequence.
constexpr auto kByteClass = [] {
  std::array<std::uint8_t, 256> kind{};
  for (int c = 0; c < 0x20; ++c) kind[c] = 2;
  for (int c : {'"', '\\', '\b', '\f', '\n', '\r', '\t'}) kind[c] = 1;
  for (int c = 0x80; c < 0x100; ++c) kind[c] = 3;
  return kind;
}();

char two_character_escape(unsigned char c) {
  switch (c) {
    case '\b':
      return 'b';
    case '\f':
      return 'f';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\t':
      return 't';
    default:
      return static_cast<char>(c);  // quote and backslash
  }
}

// A non-ASCII sequence at the start of `text`: how many bytes it takes and
// the escape it needs ("" for a valid character other than U+2028/U+2029).
struct NonAscii {
  std::size_t length;
  std::string_view escape;
};

NonAscii classify_non_ascii(std::string_view text) {
  const std::size_t length = valid_sequence_length(text);
  if (length == 0) return {1, "\\ufffd"};
  if (length == 3 && text[0] == '\xE2' && text[1] == '\x80' && (text[2] == '\xA8' || text[2] == '\xA9'))
    return {3, text[2] == '\xA8' ? "\\u2028" : "\\u2029"};
  return {length, ""};
}

// Room that grows by doubling; written through a raw pointer, since large
// answers go through here and appending piece by piece costs several times more.
class LiteralWriter {
 public:
  LiteralWriter(std::string& out, std::size_t expected) : out_(out), used_(out.size()) {
    out_.resize(used_ + expected);
  }
  ~LiteralWriter() { out_.resize(used_); }
  char* room(std::size_t n) {
    if (used_ + n > out_.size()) out_.resize(std::max(out_.size() * 2, used_ + n));
    return out_.data() + used_;
  }
  void put(std::string_view piece) {
    std::memcpy(room(piece.size()), piece.data(), piece.size());
    used_ += piece.size();
  }
  void put_escape(unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    char* at = room(6);
    at[0] = '\\';
    if (kByteClass[c] == 1) {
      at[1] = two_character_escape(c);
      used_ += 2;
    } else {
      at[1] = 'u', at[2] = '0', at[3] = '0', at[4] = kHex[c >> 4], at[5] = kHex[c & 0xF];
      used_ += 6;
    }
  }

 private:
  std::string& out_;
  std::size_t used_;
};

Error nesting_error() {
  return make_error("JSON nesting is deeper than " + std::to_string(kMaxJsonNesting) + " levels");
}

// The parser's events, for the two readings of page input below. The parser
// stops at the first failure, whose message is kept (the text the parser
// would throw with).
class ParseEvents {
 public:
  using Json = shell::Json;

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& failure) {
    failure_ = failure.what();
    return false;
  }
  const std::string& failure() const { return failure_; }

 private:
  std::string failure_;
};

// Syntax only: nothing is kept.
class SyntaxCheck : public ParseEvents {
 public:
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(Json::number_integer_t) { return true; }
  bool number_unsigned(Json::number_unsigned_t) { return true; }
  bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
  bool string(Json::string_t&) { return true; }
  bool binary(Json::binary_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool key(Json::string_t&) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
};

// Builds the value as the library's own parser does (a member given twice
// keeps the later value), but takes each string and member name from the
// parser instead of copying it.
class ValueBuilder : public ParseEvents {
 public:
  explicit ValueBuilder(Json& root) : root_(root) {}

  bool null() { return add(nullptr); }
  bool boolean(bool value) { return add(value); }
  bool number_integer(Json::number_integer_t value) { return add(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return add(value); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return add(value); }
  bool string(Json::string_t& value) { return add(std::move(value)); }
  bool binary(Json::binary_t& value) { return add(Json::binary(std::move(value))); }
  bool start_object(std::size_t) {
    open_.push_back(place(Json::object()));
    return true;
  }
  bool key(Json::string_t& name) {
    member_ = &open_.back()->get_ref<Json::object_t&>()[std::move(name)];
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    open_.push_back(place(Json::array()));
    return true;
  }
  bool end_array() {
    open_.pop_back();
    return true;
  }

 private:
  template <class Value>
  bool add(Value&& value) {
    place(Json(std::forward<Value>(value)));
    return true;
  }

  // Where the next value goes: the root, the open array's end, or the member
  // whose name came last.
  Json* place(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    if (open_.back()->is_array()) {
      auto& array = open_.back()->get_ref<Json::array_t&>();
      array.push_back(std::move(value));
      return &array.back();
    }
    *member_ = std::move(value);
    return member_;
  }

  Json& root_;
  std::vector<Json*> open_;
  Json* member_ = nullptr;
};

// Reads JSON text without keeping anything of it, or builds its value into
// `build`: the library's lexer keeps each token twice (as sent and decoded),
// both grown by doubling, which for a long string is several times the body;
// here each string is measured first and decoded once into room of its exact
// size. True only for text the library accepts too, the value then equal to
// the library's; false for text it refuses and for the rare text this reader
// does not judge (a long number, one that does not convert here).
class QuietReader {
 public:
  explicit QuietReader(std::string_view text, ValueBuilder* build = nullptr) : text_(text), build_(build) {}

  bool accepts() {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;
    if (!value()) return false;
    blanks();
    return at_ == text_.size();
  }

 private:
  bool value() {
    std::vector<char> open;  // the closing bracket of each open container
    while (true) {
      blanks();
      if (at_ >= text_.size()) return false;
      const char c = text_[at_];
      bool done = true;
      if (c == '{' || c == '[') {
        ++at_;
        if (build_) c == '{' ? build_->start_object(0) : build_->start_array(0);
        blanks();
        if (at_ < text_.size() && text_[at_] == (c == '{' ? '}' : ']')) {
          ++at_;
          close(c == '{' ? '}' : ']');
        } else {
          open.push_back(c == '{' ? '}' : ']');
          if (c == '{' && !member_name()) return false;
          done = false;
        }
      } else if (c == '"') {
        std::string decoded;
        if (!string(decoded)) return false;
        if (build_) build_->string(decoded);
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        if (!number()) return false;
      } else if (literal("true") || literal("false")) {
        if (build_) build_->boolean(c == 't');
      } else if (literal("null")) {
        if (build_) build_->null();
      } else {
        return false;
      }
      while (done && !open.empty()) {
        blanks();
        if (at_ >= text_.size()) return false;
        if (text_[at_] == open.back()) {
          ++at_;
          close(open.back());
          open.pop_back();
        } else if (text_[at_] == ',') {
          ++at_;
          if (open.back() == '}' && !member_name()) return false;
          done = false;
        } else {
          return false;
        }
      }
      if (done) return true;
    }
  }

  void close(char bracket) {
    if (build_) bracket == '}' ? build_->end_object() : build_->end_array();
  }

  bool member_name() {
    blanks();
    std::string name;
    if (at_ >= text_.size() || text_[at_] != '"' || !string(name)) return false;
    if (build_) build_->key(name);
    blanks();
    if (at_ >= text_.size() || text_[at_] != ':') return false;
    ++at_;
    return true;
  }

  void blanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }

  bool literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // Decoded into `decoded` only when building: the first walk checks the
  // string and measures it, the second writes it into room of that size.
  bool string(std::string& decoded) {
    const std::size_t from = ++at_;  // after the opening quote
    std::size_t length = 0;
    while (at_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        if (build_) decode(text_.substr(from, at_ - from), length, decoded);
        ++at_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        const int point = escape();
        if (point < 0) return false;
        length += point < 0x80 ? 1 : point < 0x800 ? 2 : point < 0x10000 ? 3 : 4;
      } else if (c >= 0x80) {
        const std::size_t sequence = valid_sequence_length(text_.substr(at_));
        if (sequence == 0) return false;
        at_ += sequence;
        length += sequence;
      } else {
        ++at_;
        ++length;
      }
    }
    return false;
  }

  // After the backslash: the code point it stands for, -1 when it is not an
  // escape; a high surrogate must be followed by a low one.
  int escape() {
    if (at_ + 1 >= text_.size()) return -1;
    const char kind = text_[at_ + 1];
    if (const char* plain = simple_escape(kind)) {
      at_ += 2;
      return static_cast<unsigned char>(*plain);
    }
    if (kind != 'u') return -1;
    const int unit = hex4(at_ + 2);
    if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return -1;
    at_ += 6;
    if (unit < 0xD800 || unit > 0xDBFF) return unit;
    if (text_.substr(at_, 2) != "\\u") return -1;
    const int low = hex4(at_ + 2);
    if (low < 0xDC00 || low > 0xDFFF) return -1;
    at_ += 6;
    return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  }

  // The character a one-letter escape stands for, null for other letters.
  static const char* simple_escape(char kind) {
    static constexpr std::string_view kKinds = "\"\\/bfnrt";
    static constexpr char kCharacters[] = "\"\\/\b\f\n\r\t";
    const std::size_t index = kKinds.find(kind);
    return index == std::string_view::npos ? nullptr : &kCharacters[index];
  }

  // A string's body, already checked, `length` bytes once decoded.
  void decode(std::string_view body, std::size_t length, std::string& decoded) const {
    decoded.resize(length);
    char* out = decoded.data();
    std::size_t i = 0;
    while (i < body.size()) {
      const std::size_t run = std::min(body.find('\\', i), body.size());
      std::memcpy(out, body.data() + i, run - i);
      out += run - i;
      if (run == body.size()) break;
      QuietReader escape_reader(body);
      escape_reader.at_ = run;
      const auto point = static_cast<std::uint32_t>(escape_reader.escape());
      i = escape_reader.at_;
      out = put_utf8(out, point);
    }
  }

  static char* put_utf8(char* out, std::uint32_t point) {
    const auto put = [&](std::uint32_t byte) { *out++ = static_cast<char>(byte); };
    if (point < 0x80) {
      put(point);
    } else if (point < 0x800) {
      put(0xC0 | (point >> 6)), put(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
      put(0xE0 | (point >> 12)), put(0x80 | ((point >> 6) & 0x3F)), put(0x80 | (point & 0x3F));
    } else {
      put(0xF0 | (point >> 18)), put(0x80 | ((point >> 12) & 0x3F)), put(0x80 | ((point >> 6) & 0x3F));
      put(0x80 | (point & 0x3F));
    }
    return out;
  }

  int hex4(std::size_t from) const {
    if (from + 4 > text_.size()) return -1;
    int unit = 0;
    for (std::size_t i = from; i < from + 4; ++i) {
      const char c = text_[i];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return -1;
      unit = unit * 16 + digit;
    }
    return unit;
  }

  // The library reads a number with a fraction or an exponent, or too large
  // for 64 bits, as a double, and refuses one that does not fit: accepted
  // here only when its size shows that it fits.
  bool number() {
    const std::size_t from = at_;
    if (!number_fits()) return false;
    return !build_ || convert(text_.substr(from, at_ - from));
  }

  // As the library converts: a whole number to a signed (negative) or
  // unsigned 64-bit integer, a double when it has a fraction or an exponent or
  // does not fit. Conversions that give up (out of range) are left to the
  // library.
  bool convert(std::string_view token) {
    const char* const first = token.data();
    const char* const last = first + token.size();
    if (token.find_first_of(".eE") == std::string_view::npos) {
      if (token[0] == '-') {
        std::int64_t value = 0;
        if (std::from_chars(first, last, value).ec == std::errc{}) return build_->number_integer(value);
      } else {
        std::uint64_t value = 0;
        if (std::from_chars(first, last, value).ec == std::errc{}) return build_->number_unsigned(value);
      }
    }
    double value = 0;
    const auto [end, failure] = std::from_chars(first, last, value);
    if (failure != std::errc{} || end != last || !std::isfinite(value)) return false;
    return build_->number_float(value, {});
  }

  bool number_fits() {
    const auto digits = [&] {
      const std::size_t from = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      return at_ - from;
    };
    if (text_[at_] == '-') ++at_;
    std::size_t whole = 0;
    if (at_ < text_.size() && text_[at_] == '0') {
      ++at_;
      whole = 1;
    } else if ((whole = digits()) == 0) {
      return false;
    }
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      if (digits() == 0) return false;
    }
    std::size_t exponent = 0;
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      const bool negative = at_ < text_.size() && text_[at_] == '-';
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      const std::size_t from = at_;
      if (digits() == 0) return false;
      for (std::size_t i = from; i < at_ && exponent < 100000; ++i) exponent = exponent * 10 + (text_[i] - '0');
      if (negative) exponent = 0;  // too small rounds to zero, which the library takes
    }
    return whole + exponent <= 308;
  }

  std::string_view text_;
  ValueBuilder* build_;
  std::size_t at_ = 0;
};

}  // namespace

void append_js_string_literal(std::string& out, std::string_view text) {
  LiteralWriter writer(out, text.size() + text.size() / 4 + 16);
  writer.put("\"");
  std::size_t run = 0;  // start of the bytes that are copied unchanged
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::uint8_t kind = kByteClass[c];
    if (kind == 0) {
      ++i;
    } else if (kind == 3) {
      const NonAscii sequence = classify_non_ascii(text.substr(i));
      if (!sequence.escape.empty()) {
        writer.put(text.substr(run, i - run));
        writer.put(sequence.escape);
        run = i + sequence.length;
      }
      i += sequence.length;
    } else {
      writer.put(text.substr(run, i - run));
      writer.put_escape(c);
      run = ++i;
    }
  }
  writer.put(text.substr(run));
  writer.put("\"");
}

std::string js_string_literal(std::string_view text) {
  std::string literal;
  append_js_string_literal(literal, text);
  return literal;
}

std::size_t js_string_literal_length(std::string_view text) {
  std::size_t length = 2;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::uint8_t kind = kByteClass[static_cast<unsigned char>(text[i])];
    if (kind == 3) {
      const NonAscii sequence = classify_non_ascii(text.substr(i));
      length += sequence.escape.empty() ? sequence.length : sequence.escape.size();
      i += sequence.length;
    } else {
      length += kind == 0 ? 1 : kind == 1 ? 2 : 6;
      ++i;
    }
  }
  return length;
}

Result<shell::Json> parse_page_json(std::string_view text) {
  if (nesting_exceeds(text, kMaxJsonNesting)) return nesting_error();
  shell::Json value;
  {
    ValueBuilder built(value);
    if (QuietReader(text, &built).accepts()) return value;
  }
  // Refused (or not judged): the library's reading gives the verdict and its
  // message, or the value.
  value = nullptr;
  ValueBuilder builder(value);
  try {
    if (!shell::Json::sax_parse(text, &builder)) return make_error(percent::to_valid_utf8(builder.failure()));
  } catch (const shell::Json::exception& failure) {
    return make_error(percent::to_valid_utf8(failure.what()));
  }
  return value;
}

Result<void> check_page_json(std::string_view text) {
  if (nesting_exceeds(text, kMaxJsonNesting)) return nesting_error();
  if (QuietReader(text).accepts()) return {};
  // Refused (or not judged): the library's reading gives the verdict and its
  // message.
  SyntaxCheck check;
  try {
    if (!shell::Json::sax_parse(text, &check)) return make_error(percent::to_valid_utf8(check.failure()));
  } catch (const shell::Json::exception& failure) {
    return make_error(percent::to_valid_utf8(failure.what()));
  }
  return {};
}

}  // namespace mirvel::bridge
