/*
 * Turns the server's description of a database into text lines for display and reads the document
 * count from it. DatabaseInfoLines feeds the body to InfoHandler, whose depth counter picks out
 * the members of the outermost object, and falls back to BodyLines when the body is not a JSON
 * object. Either way the result begins with an empty line. Parsing by events keeps the members in
 * the server's order and the numbers in their original text, which a parsed nlohmann::json object
 * would not.
 */
#include "app/converter/database_info.h"

#include <nlohmann/json.hpp>

#include "app/converter/general_number.h"

namespace converter {
namespace {

// Collects the members of the top-level object; nested values only change the depth.
class InfoHandler : public nlohmann::json_sax<nlohmann::json> {
public:
  explicit InfoHandler(std::string_view aSeparator) : separator_(aSeparator) {}

  bool null() override { return Scalar("null"); }
  bool boolean(bool aValue) override { return Scalar(aValue ? "true" : "false"); }
  bool number_integer(number_integer_t aValue) override {
    return Number(static_cast<double>(aValue), std::to_string(aValue));
  }
  bool number_unsigned(number_unsigned_t aValue) override {
    return Number(static_cast<double>(aValue), std::to_string(aValue));
  }
  // Integers too large for 64 bits arrive here as well, with their digits intact in aText.
  bool number_float(number_float_t aValue, const string_t& aText) override {
    return Number(aValue, aText);
  }
  bool string(string_t& aValue) override { return Scalar(aValue); }
  bool binary(binary_t&) override { return Scalar(""); }
  bool key(string_t& aName) override {
    if (depth_ == 1) key_ = aName;
    return true;
  }
  bool start_object(std::size_t) override { return Open(true); }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(false); }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  bool TopIsObject() const { return topIsObject_; }
  std::vector<std::string>& Lines() { return lines_; }

private:
  bool Scalar(const std::string& aText) {
    if (depth_ == 1) lines_.push_back(key_ + ": " + aText);
    return true;
  }
  // Whole numbers of 12 or more characters, a minus sign included, keep their digits: 123456789012
  // is shown as it came, while 12345678901 and 1.5e20 go through FormatGeneralNumber.
  bool Number(double aValue, const std::string& aText) {
    if (depth_ != 1) return true;
    const bool integerText = aText.size() >= 12 &&
                             aText.find_first_of(".eE") == std::string::npos;
    return Scalar(integerText ? aText : FormatGeneralNumber(aValue, separator_));
  }
  // A nested value leaves just its name: for "sizes":{"file":1} the line "sizes: " is added at
  // depth 1, then the depth is 2 and the 1 is passed over until Close.
  bool Open(bool aObject) {
    if (depth_ == 0) topIsObject_ = aObject;
    if (depth_ == 1) lines_.push_back(key_ + ": ");
    ++depth_;
    return true;
  }
  bool Close() {
    --depth_;
    return true;
  }

  // A view only: the caller's separator must outlive the handler.
  std::string_view separator_;
  int depth_ = 0;
  bool topIsObject_ = false;
  std::string key_;
  std::vector<std::string> lines_{std::string()};
};

std::vector<std::string> BodyLines(std::string_view aBody) {
  std::vector<std::string> lines{std::string()};
  if (aBody.empty()) return lines;
  std::size_t start = 0;
  while (start <= aBody.size()) {
    std::size_t end = aBody.find('\n', start);
    if (end == std::string_view::npos) end = aBody.size();
    std::string_view line = aBody.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Blank lines inside the body are kept, but a final line break adds none: "a\r\nb\n" gives "a"
    // and "b" after the leading empty line.
    if (end < aBody.size() || !line.empty()) lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::vector<std::string> DatabaseInfoLines(std::string_view aBody,
                                           std::string_view aDecimalSeparator) {
  InfoHandler handler(aDecimalSeparator);
  const bool parsed = nlohmann::json::sax_parse(aBody, &handler, nlohmann::json::input_format_t::json,
                                                /*strict=*/true, /*ignore_comments=*/false);
  if (!parsed || !handler.TopIsObject()) return BodyLines(aBody);
  return std::move(handler.Lines());
}

std::optional<int64_t> DocCount(std::string_view aBody) {
  const nlohmann::json info = nlohmann::json::parse(aBody, nullptr, /*allow_exceptions=*/false);
  if (!info.is_object()) return std::nullopt;
  const auto count = info.find("doc_count");
  // The parser stores whole numbers from 0 up as unsigned, so -1, 5.0 and "5" all give no count.
  if (count == info.end() || !count->is_number_unsigned()) return std::nullopt;
  const uint64_t value = count->get<uint64_t>();
  // Larger values would turn negative in the cast.
  if (value > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<int64_t>(value);
}

}  // namespace converter
