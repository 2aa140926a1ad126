#include "extensions/notification/strict_json.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace mirvel::notification {

namespace {

using Json = nlohmann::json;

// Builds the document event by event, remembering the member names of every
// open object.
class StrictBuilder final : public nlohmann::json_sax<Json> {
 public:
  Json& root() { return root_; }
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
    if (!frame.names.insert(name).second) return fail("duplicate member `" + name + "`");
    pending_key_ = std::move(name);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    // Drop the reader's "[json.exception.parse_error.N] " tag; keep the description.
    std::string text = ex.what();
    if (auto tag_end = text.find("] "); !text.empty() && text.front() == '[' && tag_end != std::string::npos)
      text.erase(0, tag_end + 2);
    return fail(text);
  }

 private:
  struct Frame {
    Json* value;
    std::set<std::string> names;  // objects only
  };

  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  // Places a value where the document currently is; returns where it lives.
  Json* add(Json value) {
    if (frames_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *frames_.back().value;
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    Json& slot = parent[pending_key_];
    slot = std::move(value);
    return &slot;
  }

  bool open(Json container) {
    if (frames_.size() >= kMaxJsonDepth) return fail("nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    Json* placed = add(std::move(container));
    frames_.push_back(Frame{placed, {}});
    return true;
  }

  bool close() {
    frames_.pop_back();
    return true;
  }

  Json root_;
  std::vector<Frame> frames_;
  std::string pending_key_;
  std::string error_;
};

}  // namespace

Result<nlohmann::json> parse_json_strict(std::string_view text) {
  StrictBuilder builder;
  try {
    bool complete = Json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, /*strict=*/true);
    if (!complete) return make_error(builder.error().empty() ? "the text is not valid JSON" : builder.error());
  } catch (const std::exception& ex) {
    return make_error(std::string("the text could not be read as JSON: ") + ex.what());
  }
  return std::move(builder.root());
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
