#include "app/converter/json_encoding.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace converter {
namespace {

// What a byte needs when it appears in a string: 0 copy as it stands, 1 an escape or a check of
// the UTF-8 sequence it starts.
constexpr std::array<uint8_t, 256> MakeAttentionTable() {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 1;
  table['"'] = 1;
  table['\\'] = 1;
  for (int c = 0x80; c < 0x100; ++c) table[c] = 1;
  return table;
}
constexpr std::array<uint8_t, 256> kAttention = MakeAttentionTable();

// Whether any of the eight bytes at aBytes needs attention (the table above, eight at a time).
bool NeedsAttention(const unsigned char* aBytes) {
  constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  uint64_t word;
  std::memcpy(&word, aBytes, sizeof word);
  // (x - 1) & ~x has a byte's high bit set where that byte of x is zero (or, for bytes of 0x80
  // and above, which are caught on their own anyway, where a borrow passes through).
  auto zeroByte = [](uint64_t aWord) { return (aWord - kOnes) & ~aWord & kHighs; };
  const uint64_t high = word & kHighs;
  const uint64_t control = (word - 0x20 * kOnes) & ~word & kHighs;  // below 0x20
  const uint64_t quote = zeroByte(word ^ ('"' * kOnes));
  const uint64_t backslash = zeroByte(word ^ ('\\' * kOnes));
  return (high | control | quote | backslash) != 0;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The writers below put their bytes at aOut and return the end of what they wrote. None writes
// more than six bytes for one byte of input, or for the sequence that starts there.
char* Write(char* aOut, std::string_view aBytes) {
  std::memcpy(aOut, aBytes.data(), aBytes.size());
  return aOut + aBytes.size();
}

char* WriteUnicodeEscape(char* aOut, unsigned aCode) {
  const char escape[6] = {'\\', 'u', kHexDigits[(aCode >> 12) & 0xF], kHexDigits[(aCode >> 8) & 0xF],
                          kHexDigits[(aCode >> 4) & 0xF], kHexDigits[aCode & 0xF]};
  return Write(aOut, {escape, sizeof escape});
}

char* WriteControlEscape(char* aOut, unsigned char aByte) {
  switch (aByte) {
    case '"': return Write(aOut, "\\\"");
    case '\\': return Write(aOut, "\\\\");
    case 0x08: return Write(aOut, "\\b");
    case 0x09: return Write(aOut, "\\t");
    case 0x0A: return Write(aOut, "\\n");
    case 0x0C: return Write(aOut, "\\f");
    case 0x0D: return Write(aOut, "\\r");
    default: return WriteUnicodeEscape(aOut, aByte);
  }
}

bool IsContinuation(unsigned char aByte) { return (aByte & 0xC0) == 0x80; }

// Handles the multi-byte sequence starting at aText[aPos] (a byte of 0x80 or above): writes
// its text at aOut (moved past it) and returns the number of bytes consumed.
std::size_t WriteSequence(char*& aOut, std::string_view aText, std::size_t aPos) {
  const auto* p = reinterpret_cast<const unsigned char*>(aText.data()) + aPos;
  const std::size_t avail = aText.size() - aPos;
  const unsigned char lead = p[0];
  // Expected length and the allowed range of the second byte (the other continuation bytes are
  // always 80..BF).
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead == 0xE0) {
    length = 3; low = 0xA0;
  } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
    length = 3;
  } else if (lead == 0xED) {
    length = 3; high = 0x9F;
    // A lone UTF-16 surrogate in its three-byte form stands for one code unit.
    if (avail >= 3 && p[1] >= 0xA0 && p[1] <= 0xBF && IsContinuation(p[2])) {
      aOut = Write(aOut, kReplacement);
      return 3;
    }
  } else if (lead == 0xF0) {
    length = 4; low = 0x90;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    length = 4;
  } else if (lead == 0xF4) {
    length = 4; high = 0x8F;
  } else {
    aOut = Write(aOut, kReplacement);
    return 1;
  }
  // Replace the longest valid prefix of a broken sequence by one U+FFFD.
  if (avail < 2 || p[1] < low || p[1] > high) {
    aOut = Write(aOut, kReplacement);
    return 1;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if (i >= avail || !IsContinuation(p[i])) {
      aOut = Write(aOut, kReplacement);
      return i;
    }
  }
  if (length == 2 && lead == 0xC2 && p[1] == 0x85) {
    aOut = WriteUnicodeEscape(aOut, 0x0085);
  } else if (length == 3 && lead == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) {
    aOut = WriteUnicodeEscape(aOut, p[2] == 0xA8 ? 0x2028 : 0x2029);
  } else {
    aOut = Write(aOut, aText.substr(aPos, length));
  }
  return length;
}

// Builds a text at the end of a std::string whose size runs ahead of the text: pieces are
// written straight into room made beforehand, without the string's bookkeeping for every
// append. Finish() cuts the string to the text.
class TextBuilder {
public:
  explicit TextBuilder(std::string& aOut) : out_(aOut), used_(aOut.size()) {}

  // At least aBytes of room after the text; valid until the next call.
  char* Room(std::size_t aBytes) {
    if (out_.size() - used_ < aBytes) out_.resize(std::max({out_.size() * 2, used_ + aBytes, std::size_t{512}}));
    return out_.data() + used_;
  }
  // The text now ends at aEnd (inside the room).
  void EndAt(const char* aEnd) { used_ = static_cast<std::size_t>(aEnd - out_.data()); }

  void Put(char aChar) {
    *Room(1) = aChar;
    ++used_;
  }
  void Put(std::string_view aBytes) { EndAt(Write(Room(aBytes.size()), aBytes)); }
  void PutEscaped(std::string_view aText);

  void Finish() { out_.resize(used_); }

private:
  std::string& out_;
  std::size_t used_;
};

void TextBuilder::PutEscaped(std::string_view aText) {
  // Long texts go in steps, so that the room made for the worst case (six bytes out for one
  // in) stays small.
  constexpr std::size_t kStep = 4096;
  const auto* bytes = reinterpret_cast<const unsigned char*>(aText.data());
  const std::size_t size = aText.size();
  std::size_t i = 0;
  while (i < size) {
    const std::size_t end = std::min(size, i + kStep);
    char* out = Room(6 * (end - i));
    std::size_t runStart = i;
    for (;;) {
      // Skip what needs no attention: whole words; then the word that ends the step when it
      // is clean (its first bytes are behind us already); else byte by byte.
      while (i + 8 <= end && !NeedsAttention(bytes + i)) i += 8;
      if (i < end && end - i < 8 && end >= 8 && !NeedsAttention(bytes + end - 8)) i = end;
      while (i < end && !kAttention[bytes[i]]) ++i;
      if (i >= end) break;
      const unsigned char c = bytes[i];
      out = Write(out, aText.substr(runStart, i - runStart));
      if (c < 0x80) {
        out = WriteControlEscape(out, c);
        ++i;
      } else {
        i += WriteSequence(out, aText, i);  // may end a few bytes past the step
      }
      runStart = i;
    }
    EndAt(Write(out, aText.substr(runStart, i - runStart)));
  }
}

}  // namespace

void AppendJsonEscaped(std::string& aOut, std::string_view aText) {
  TextBuilder builder(aOut);
  builder.PutEscaped(aText);
  builder.Finish();
}

bool IsIdentityField(std::string_view aFieldName) {
  return aFieldName.size() == 2 && (aFieldName[0] == 'i' || aFieldName[0] == 'I') &&
         (aFieldName[1] == 'd' || aFieldName[1] == 'D');
}

namespace {

// The place of the quote that ends the JSON string whose text begins at aFrom; npos when none.
std::size_t StringEnd(std::string_view aText, std::size_t aFrom) {
  for (std::size_t i = aFrom; i < aText.size(); ++i) {
    if (aText[i] == '\\') {
      ++i;
    } else if (aText[i] == '"') {
      return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::string_view EncodedDocumentId(std::string_view aDocument) {
  if (aDocument.empty() || aDocument[0] != '{') return {};
  std::size_t at = 1;
  while (at < aDocument.size() && aDocument[at] == '"') {
    const std::size_t nameEnd = StringEnd(aDocument, at + 1);
    if (nameEnd == std::string_view::npos || nameEnd + 2 >= aDocument.size() ||
        aDocument[nameEnd + 1] != ':' || aDocument[nameEnd + 2] != '"')
      return {};
    const std::size_t valueEnd = StringEnd(aDocument, nameEnd + 3);
    if (valueEnd == std::string_view::npos) return {};
    if (aDocument.substr(at + 1, nameEnd - at - 1) == "_id")
      return aDocument.substr(nameEnd + 3, valueEnd - nameEnd - 3);
    at = valueEnd + 1;
    if (at >= aDocument.size() || aDocument[at] != ',') break;
    ++at;
  }
  return {};
}

bool HasIdentityField(RecordTable& aTable) {
  for (std::size_t i = 0; i < aTable.FieldCount(); ++i)
    if (IsIdentityField(aTable.Fields(i).FieldName())) return true;
  return false;
}

std::vector<std::string> DocumentMemberNames(RecordTable& aTable) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < aTable.FieldCount(); ++i) {
    const std::string& name = aTable.Fields(i).FieldName();
    names.push_back(IsIdentityField(name) ? "_id" : name);
  }
  return names;
}

namespace {

// The members of one document: aNameAt(i) and aTextAt(i) give the name and the text of field i;
// a non-empty aClientId comes first as "_id".
template <typename NameAt, typename TextAt>
void PutDocument(TextBuilder& aDocument, std::string_view aTableName, std::size_t aCount, NameAt aNameAt,
                 TextAt aTextAt, std::string_view aClientId = std::string_view()) {
  aDocument.Put('{');
  if (!aClientId.empty()) {
    aDocument.Put("\"_id\":\"");
    aDocument.PutEscaped(aClientId);
    aDocument.Put('"');
  }
  for (std::size_t i = 0; i < aCount; ++i) {
    if (i > 0 || !aClientId.empty()) aDocument.Put(',');
    const std::string& name = aNameAt(i);
    if (IsIdentityField(name)) {
      aDocument.Put("\"_id\":\"");
      aDocument.PutEscaped(aTableName);
      aDocument.Put('-');
    } else {
      aDocument.Put('"');
      aDocument.PutEscaped(name);
      aDocument.Put("\":\"");
    }
    aDocument.PutEscaped(aTextAt(i));
    aDocument.Put('"');
  }
  aDocument.Put('}');
}

}  // namespace

std::string RecordToJson(RecordTable& aTable, std::string_view aClientId) {
  std::string out;
  TextBuilder document(out);
  PutDocument(
      document, aTable.TableName(), aTable.FieldCount(),
      [&aTable](std::size_t aField) -> const std::string& { return aTable.Fields(aField).FieldName(); },
      [&aTable](std::size_t aField) { return aTable.Fields(aField).AsString(); }, aClientId);
  document.Finish();
  return out;
}

void AppendDocumentJson(std::string_view aTableName, const std::vector<std::string>& aFieldNames,
                        const std::string_view* aTexts, std::string& aOut) {
  TextBuilder document(aOut);
  PutDocument(
      document, aTableName, aFieldNames.size(),
      [&aFieldNames](std::size_t aField) -> const std::string& { return aFieldNames[aField]; },
      [aTexts](std::size_t aField) { return aTexts[aField]; });
  document.Finish();
}

std::string BulkBody(const std::vector<std::string>& aDocuments) {
  static constexpr std::string_view kOpen = "{\"docs\":[";
  static constexpr std::string_view kClose = "]}";
  std::size_t size = kOpen.size() + kClose.size() + aDocuments.size();
  for (const std::string& document : aDocuments) size += document.size();
  std::string body;
  body.reserve(size);
  body.append(kOpen);
  for (std::size_t i = 0; i < aDocuments.size(); ++i) {
    if (i > 0) body.push_back(',');
    body.append(aDocuments[i]);
  }
  body.append(kClose);
  return body;
}

}  // namespace converter
