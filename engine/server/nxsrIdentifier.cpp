/*
 * Checks names and reports the first broken rule as a code with a detail text. nxCheckTableName
 * cuts a path at its colons and hands the root and the later parts to nxCheckIdentifier, which
 * also serves names that are not paths. The character test works on bytes, while the length limit
 * and the character quoted in a message go by UTF-8 sequences.
 */
#include "engine/server/nxsrIdentifier.h"

#include <cstring>

#include "engine/errors/nxllMessageText.h"

namespace nx::server {

namespace {

using nx::errors::kOrgMarker;

bool IsIdentifierChar(unsigned char c) {
  if (c == ' ' || c == '@') return true;
  if (c >= '0' && c <= '9') return true;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  // strchr also matches the terminating zero of its string, so without the test for 0 a NUL byte
  // inside a name would pass.
  return c != 0 && std::strchr("!#$%&()+-.[]^_{}~", c) != nullptr;
}

// The character at aPos as the user wrote it: a whole UTF-8 sequence when one starts there.
std::string CharacterAt(const std::string& aText, size_t aPos) {
  const unsigned char c = static_cast<unsigned char>(aText[aPos]);
  size_t len = 1;
  if (c >= 0xC0 && c < 0xE0) len = 2;
  else if (c >= 0xE0 && c < 0xF0) len = 3;
  else if (c >= 0xF0 && c < 0xF8) len = 4;
  // A sequence cut off by the end of the text falls back to its first byte, which keeps the loop
  // below inside the string.
  if (aPos + len > aText.size()) len = 1;
  for (size_t i = 1; i < len; ++i)
    if ((static_cast<unsigned char>(aText[aPos + i]) & 0xC0) != 0x80) return aText.substr(aPos, 1);
  return aText.substr(aPos, len);
}

// Number of characters (UTF-8 sequences) of aText.
size_t CharacterCount(const std::string& aText) {
  size_t n = 0;
  // Continuation bytes (binary 10xxxxxx) are skipped, so the two bytes C3 A9 count as one
  // character.
  for (unsigned char c : aText)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

TnxResult nxCheckIdentifier(const std::string& aName, TnxResult aCode, bool aEmptyAllowed, bool aDollarAllowed) {
  if (aName.empty()) {
    if (aEmptyAllowed) return 0;
    return nxsrSetMessage(aCode, std::string(kOrgMarker) + " Empty string is not allowed.");
  }
  if (aName.front() == ' ' || aName.back() == ' ')
    return nxsrSetMessage(aCode, std::string(kOrgMarker) + " Leading/trailing spaces are not allowed.");
  if (CharacterCount(aName) > 128)
    return nxsrSetMessage(aCode, std::string(kOrgMarker) + " Maximum length of 128 characters has been exceeded.");
  for (size_t i = 0; i < aName.size(); ++i)
    if (!IsIdentifierChar(static_cast<unsigned char>(aName[i])))
      return nxsrSetMessage(aCode, std::string(kOrgMarker) + " \"" + CharacterAt(aName, i) +
                                       "\" is not a valid character.");
  if (aName.front() == '$' && !aDollarAllowed)
    return nxsrSetMessage(aCode, std::string(kOrgMarker) + " Reserved Identifier not allowed.");
  return 0;
}

TnxResult nxCheckTableName(const std::string& aName, bool aAllowSystem) {
  if (aName.empty()) return 0x2728;
  // A root written as "<inner>" runs to its ">"; the child path starts at the next ":".
  size_t rootEnd = 0;
  // For "<a:b>:c" the ">" is at 4, so the search for the separator starts at 5 and the root
  // becomes "a:b", which the colon check then refuses. Without a ">" the search starts at 0 and
  // the "<" fails later as an invalid character.
  if (aName.front() == '<') {
    const size_t close = aName.find('>');
    if (close != std::string::npos) rootEnd = close + 1;
  }
  const size_t sep = aName.find(':', rootEnd);
  std::string root = aName.substr(0, sep);
  if (root.size() >= 3 && root.front() == '<' && root.back() == '>') root = root.substr(1, root.size() - 2);
  if (root.find(':') != std::string::npos)
    return nxsrSetMessage(kCodeInvalidTableName,
                          std::string(kOrgMarker) + " Child name separators \":\" are not allowed.");
  if (TnxResult r = nxCheckIdentifier(root, kCodeInvalidTableName, false, aAllowSystem)) return r;
  size_t pos = sep;
  while (pos != std::string::npos) {
    const size_t next = aName.find(':', pos + 1);
    // "Root:" and "Root::Child" both produce an empty part here, which nxCheckIdentifier refuses.
    const std::string part = aName.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
    if (part != "." && part != "..")
      if (TnxResult r = nxCheckIdentifier(part, kCodeInvalidTableName, false, true)) return r;
    pos = next;
  }
  return 0;
}

}  // namespace nx::server
