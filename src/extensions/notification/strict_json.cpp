#include "extensions/notification/strict_json.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "util/percent.h"

namespace mirvel::notification {

namespace {

using Json = nlohmann::json;

// A JSON pointer one step below `parent` ("~" and "/" escaped).
std::string child_pointer(const std::string& parent, std::string_view step) {
  std::string pointer = parent + '/';
  for (char c : step) {
    if (c == '~') pointer += "~0";
    else if (c == '/') pointer += "~1";
    else pointer += c;
  }
  return pointer;
}

// Builds the document event by event, remembering the member names of every
// open object.
class NotingBuilder final : public nlohmann::json_sax<Json> {
 public:
  explicit NotingBuilder(std::size_t max_depth) : max_depth_(max_depth) {}

  JsonReading& reading() { return reading_; }
  const std::string& error() const { return error_; }

  bool null() override { return add(Json(nullptr)) != nullptr; }
  bool boolean(bool value) override { return add(Json(value)) != nullptr; }
  bool number_integer(number_integer_t value) override { return add(Json(value)) != nullptr; }
  bool number_unsigned(number_unsigned_t value) override { return add(Json(value)) != nullptr; }
  bool number_float(number_float_t value, const string_t&) override { return add(Json(value)) != nullptr; }
  bool string(string_t& value) override { return add(Json(std::move(value))) != nullptr; }
  bool binary(binary_t&) override { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool key(string_t& name) override {
    Frame& frame = frames_.back();
    replacing_ = !frame.names.insert(name).second;
    if (replacing_ && frame.duplicate.empty()) frame.duplicate = name;
    pending_key_ = std::move(name);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    // Drop the reader's "[json.exception.parse_error.N] " tag; keep the
    // description, which may quote a piece of a character.
    std::string text = percent::to_valid_utf8(ex.what());
    if (auto tag_end = text.find("] "); !text.empty() && text.front() == '[' && tag_end != std::string::npos)
      text.erase(0, tag_end + 2);
    return fail(text);
  }

 private:
  struct Frame {
    Json* value;
    std::string pointer;
    std::set<std::string> names;  // objects only
    std::string duplicate;        // the first name given twice, if any
  };

  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  // Where the next value goes, as a JSON pointer.
  std::string next_pointer() const {
    if (frames_.empty()) return {};
    const Frame& parent = frames_.back();
    if (parent.value->is_array()) return child_pointer(parent.pointer, std::to_string(parent.value->size()));
    return child_pointer(parent.pointer, pending_key_);
  }

  // A member given again replaces the earlier value, and with it what was
  // noted about the objects inside that value.
  void forget_below(const std::string& pointer) {
    auto& noted = reading_.duplicates;
    noted.erase(pointer);
    const std::string below = pointer + '/';
    auto it = noted.lower_bound(below);
    while (it != noted.end() && it->first.starts_with(below)) it = noted.erase(it);
  }

  // Places a value where the document currently is; returns where it lives.
  Json* add(Json value) {
    if (frames_.empty()) {
      reading_.value = std::move(value);
      return &reading_.value;
    }
    Json& parent = *frames_.back().value;
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    if (replacing_) forget_below(next_pointer());
    replacing_ = false;
    Json& slot = parent[pending_key_];
    slot = std::move(value);
    return &slot;
  }

  bool open(Json container) {
    if (frames_.size() >= max_depth_) return fail("nesting deeper than " + std::to_string(max_depth_) + " levels");
    std::string pointer = next_pointer();
    Json* placed = add(std::move(container));
    frames_.push_back(Frame{placed, std::move(pointer), {}, {}});
    return true;
  }

  bool close() {
    Frame& frame = frames_.back();
    if (!frame.duplicate.empty()) reading_.duplicates[frame.pointer] = std::move(frame.duplicate);
    frames_.pop_back();
    return true;
  }

  std::size_t max_depth_;
  JsonReading reading_;
  std::vector<Frame> frames_;
  std::string pending_key_;
  bool replacing_ = false;
  std::string error_;
};

}  // namespace

Result<JsonReading> read_json_noting_duplicates(std::string_view text, std::size_t max_depth) {
  NotingBuilder builder(max_depth);
  try {
    bool complete = Json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, /*strict=*/true);
    if (!complete) return make_error(builder.error().empty() ? "the text is not valid JSON" : builder.error());
  } catch (const std::exception& ex) {
    return make_error("the text could not be read as JSON: " + percent::to_valid_utf8(ex.what()));
  }
  return std::move(builder.reading());
}

bool nested_deeper_than(const nlohmann::json& value, std::size_t levels) {
  // Containers still to visit, with the number of containers around them.
  std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    auto [current, depth] = pending.back();
    pending.pop_back();
    if (!current->is_structured()) continue;
    if (depth + 1 > levels) return true;
    for (const auto& child : *current) {
      if (child.is_structured()) pending.emplace_back(&child, depth + 1);
    }
  }
  return false;
}

}  // namespace mirvel::notification
