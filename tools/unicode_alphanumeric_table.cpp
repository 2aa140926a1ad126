// Build-time generator of the table of alphanumeric code points used to
// validate event names.
//
//   unicode_alphanumeric_table <UnicodeData.txt> <DerivedCoreProperties.txt> <output header>
//
// A code point counts as alphanumeric when it has the derived property
// Alphabetic (letters of every script, letter numbers and the vowel signs
// that scripts such as Devanagari write words with) or a numeric general
// category (Nd, Nl, No). The output is a sorted list of disjoint inclusive
// ranges with adjacent ranges merged.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Range = std::pair<std::uint32_t, std::uint32_t>;

bool parse_hex(const std::string& text, std::uint32_t& out) {
  if (text.empty() || text.size() > 6) return false;
  out = 0;
  for (char c : text) {
    out <<= 4;
    if (c >= '0' && c <= '9') out |= static_cast<std::uint32_t>(c - '0');
    else if (c >= 'A' && c <= 'F') out |= static_cast<std::uint32_t>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f') out |= static_cast<std::uint32_t>(c - 'a' + 10);
    else return false;
  }
  return out <= 0x10FFFF;
}

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::vector<std::string> split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  std::string field;
  while (std::getline(stream, field, separator)) fields.push_back(field);
  return fields;
}

// Numeric general categories from UnicodeData.txt, including the
// "<..., First>" / "<..., Last>" pairs that stand for whole blocks.
bool read_numeric(const char* path, std::vector<Range>& out) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  std::uint32_t range_start = 0;
  bool in_range = false;
  while (std::getline(in, line)) {
    const auto fields = split(line, ';');
    if (fields.size() < 3) continue;
    std::uint32_t code = 0;
    if (!parse_hex(fields[0], code)) return false;
    const std::string& name = fields[1];
    const std::string& category = fields[2];
    const bool numeric = category == "Nd" || category == "Nl" || category == "No";
    if (name.find(", First>") != std::string::npos) {
      range_start = code;
      in_range = true;
      continue;
    }
    const std::uint32_t first = in_range ? range_start : code;
    in_range = false;
    if (numeric) out.emplace_back(first, code);
  }
  return true;
}

// Lines "XXXX[..YYYY] ; Alphabetic # ..." of DerivedCoreProperties.txt.
bool read_alphabetic(const char* path, std::vector<Range>& out) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    const auto fields = split(line, ';');
    if (fields.size() != 2 || trim(fields[1]) != "Alphabetic") continue;
    const std::string codes = trim(fields[0]);
    const auto dots = codes.find("..");
    std::uint32_t first = 0, last = 0;
    if (!parse_hex(codes.substr(0, dots), first)) return false;
    if (dots == std::string::npos) last = first;
    else if (!parse_hex(codes.substr(dots + 2), last)) return false;
    out.emplace_back(first, last);
  }
  return true;
}

std::vector<Range> merge(std::vector<Range> ranges) {
  std::sort(ranges.begin(), ranges.end());
  std::vector<Range> merged;
  for (const auto& range : ranges) {
    if (!merged.empty() && range.first <= merged.back().second + 1) {
      merged.back().second = std::max(merged.back().second, range.second);
    } else {
      merged.push_back(range);
    }
  }
  return merged;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: " << argv[0] << " <UnicodeData.txt> <DerivedCoreProperties.txt> <output header>\n";
    return 2;
  }
  std::vector<Range> ranges;
  if (!read_numeric(argv[1], ranges)) {
    std::cerr << "cannot read the general categories from " << argv[1] << "\n";
    return 1;
  }
  const std::size_t numeric_count = ranges.size();
  if (!read_alphabetic(argv[2], ranges)) {
    std::cerr << "cannot read the Alphabetic property from " << argv[2] << "\n";
    return 1;
  }
  if (numeric_count == 0 || ranges.size() == numeric_count) {
    std::cerr << "the Unicode data files held no numeric or no alphabetic code points\n";
    return 1;
  }
  const auto merged = merge(std::move(ranges));

  std::ostringstream text;
  text << "// Generated at build time from the Unicode character database; do not edit.\n"
       << "#pragma once\n#include <cstdint>\n\nnamespace mirvel::bridge::unicode {\n\n"
       << "struct CodePointRange {\n  std::uint32_t first;\n  std::uint32_t last;\n};\n\n"
       << "// Alphabetic or numeric (Nd, Nl, No) code points, sorted, disjoint, inclusive.\n"
       << "inline constexpr CodePointRange kAlphanumericRanges[] = {\n";
  char buffer[64];
  for (const auto& [first, last] : merged) {
    std::snprintf(buffer, sizeof buffer, "    {0x%04X, 0x%04X},\n", first, last);
    text << buffer;
  }
  text << "};\n\n}  // namespace mirvel::bridge::unicode\n";

  const std::string out_path = argv[3];
  std::ofstream out(out_path + ".tmp", std::ios::binary);
  out << text.str();
  out.close();
  if (!out || std::rename((out_path + ".tmp").c_str(), out_path.c_str()) != 0) {
    std::cerr << "cannot write " << out_path << "\n";
    return 1;
  }
  return 0;
}
