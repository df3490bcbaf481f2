/*
 * Wraps named details into message texts, takes them out again, and turns a raw error string into
 * the text to show. nxTakeCustomInfos reverses nxCustomInfosText as long as names and values are
 * non-empty and hold no markers, and names hold no "=". Nothing is kept between calls: results are
 * new strings, and nxTakeCustomInfos also fills the caller's aInfos.
 */
#include "engine/errors/nxllMessageText.h"

#include <vector>

namespace nx::errors {

namespace {

// The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and count as
// blank.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

}  // namespace

std::string nxCustomInfo(const std::string& aName, const std::string& aValue) {
  std::string s;
  s.reserve(kCustomInfoOpen.size() + aName.size() + 1 + aValue.size() + kCustomInfoClose.size());
  s.append(kCustomInfoOpen).append(aName).append("=").append(aValue).append(kCustomInfoClose);
  return s;
}

std::string nxCustomInfosText(const TnxCustomInfos& aInfos) {
  std::string s;
  for (const auto& [name, value] : aInfos.Items()) s += nxCustomInfo(name, value);
  return s;
}

std::string nxTakeCustomInfos(const std::string& aText, TnxCustomInfos& aInfos) {
  std::string text = aText;
  for (;;) {
    // The search restarts at the front after each removal, so a marker formed by joining the text
    // on both sides is taken too. Each pass removes at least the opening marker, so the loop ends.
    size_t open = text.find(kCustomInfoOpen);
    if (open == std::string::npos) break;
    size_t contentStart = open + kCustomInfoOpen.size();
    // The closing marker is looked for after the opening one, so that a stray closing marker
    // in front cannot make the detail negative in length.
    size_t close = text.find(kCustomInfoClose, contentStart);
    size_t removeEnd = text.size();
    if (close == std::string::npos) {
      close = text.size();
    } else {
      removeEnd = close + kCustomInfoClose.size();
    }
    std::string content = text.substr(contentStart, close - contentStart);
    text.erase(open, removeEnd - open);
    size_t eq = content.find('=');
    // "A=b=c" stores "b=c" under A; "=b" and "A=" store nothing, although the detail has already
    // left the text.
    if (eq != std::string::npos && eq > 0 && eq + 1 < content.size())
      aInfos.Set(content.substr(0, eq), content.substr(eq + 1));
  }
  return text;
}

std::string nxTrim(std::string_view aText) {
  size_t b = 0, e = aText.size();
  while (b < e && IsBlank(aText[b])) ++b;
  while (e > b && IsBlank(aText[e - 1])) --e;
  return std::string(aText.substr(b, e - b));
}

std::string nxTrimRight(std::string_view aText) {
  size_t e = aText.size();
  while (e > 0 && IsBlank(aText[e - 1])) --e;
  return std::string(aText.substr(0, e));
}

std::string nxProcessedText(const std::string& aErrorString, TnxResult aErrorCode) {
  std::string t = nxTrim(aErrorString);
  size_t p = t.find(kOrgMarker);
  if (p == std::string::npos && !t.empty()) return t;
  std::string result;
  if (p != std::string::npos) result = t.substr(0, p);
  result += nxStandardMessage(aErrorCode);
  if (p != std::string::npos) {
    // The text after the marker keeps its leading space, so a full stop is all that is missing
    // between the two sentences.
    if (result.size() > 1 && result.back() != '.') result += '.';
    result += t.substr(p + kOrgMarker.size());
  }
  return result;
}

std::string nxRemoveTrailingBlankLines(const std::string& aText) {
  // Lines end at CR LF, CR or LF.
  std::vector<std::string_view> lines;
  std::string_view rest = aText;
  while (!rest.empty()) {
    size_t n = rest.find_first_of("\r\n");
    if (n == std::string_view::npos) {
      lines.push_back(rest);
      break;
    }
    lines.push_back(rest.substr(0, n));
    size_t skip = (rest[n] == '\r' && n + 1 < rest.size() && rest[n + 1] == '\n') ? 2 : 1;
    rest.remove_prefix(n + skip);
  }
  while (!lines.empty() && nxTrim(lines.back()).empty()) lines.pop_back();
  if (lines.empty()) return {};
  if (lines.size() == 1) return nxTrimRight(lines.front());
  std::string result;
  for (auto line : lines) result.append(line).append("\r\n");
  // "a\nb\n\n" becomes "a\r\nb\r\n\r\n"; blank lines between non-blank ones are kept.
  result.append("\r\n");
  return result;
}

}  // namespace nx::errors
