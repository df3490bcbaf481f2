#include "app/converter/json_encoding.h"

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

void AppendUnicodeEscape(std::string& aOut, unsigned aCode) {
  char escape[6] = {'\\', 'u', kHexDigits[(aCode >> 12) & 0xF], kHexDigits[(aCode >> 8) & 0xF],
                    kHexDigits[(aCode >> 4) & 0xF], kHexDigits[aCode & 0xF]};
  aOut.append(escape, sizeof escape);
}

void AppendControlEscape(std::string& aOut, unsigned char aByte) {
  switch (aByte) {
    case '"': aOut.append("\\\""); break;
    case '\\': aOut.append("\\\\"); break;
    case 0x08: aOut.append("\\b"); break;
    case 0x09: aOut.append("\\t"); break;
    case 0x0A: aOut.append("\\n"); break;
    case 0x0C: aOut.append("\\f"); break;
    case 0x0D: aOut.append("\\r"); break;
    default: AppendUnicodeEscape(aOut, aByte); break;
  }
}

bool IsContinuation(unsigned char aByte) { return (aByte & 0xC0) == 0x80; }

// Handles the multi-byte sequence starting at aText[aPos] (a byte of 0x80 or above); appends
// its text and returns the number of bytes consumed.
std::size_t AppendSequence(std::string& aOut, std::string_view aText, std::size_t aPos) {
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
      aOut.append(kReplacement);
      return 3;
    }
  } else if (lead == 0xF0) {
    length = 4; low = 0x90;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    length = 4;
  } else if (lead == 0xF4) {
    length = 4; high = 0x8F;
  } else {
    aOut.append(kReplacement);
    return 1;
  }
  // Replace the longest valid prefix of a broken sequence by one U+FFFD.
  if (avail < 2 || p[1] < low || p[1] > high) {
    aOut.append(kReplacement);
    return 1;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if (i >= avail || !IsContinuation(p[i])) {
      aOut.append(kReplacement);
      return i;
    }
  }
  if (length == 2 && lead == 0xC2 && p[1] == 0x85) {
    AppendUnicodeEscape(aOut, 0x0085);
  } else if (length == 3 && lead == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) {
    AppendUnicodeEscape(aOut, p[2] == 0xA8 ? 0x2028 : 0x2029);
  } else {
    aOut.append(aText.data() + aPos, length);
  }
  return length;
}

void AppendString(std::string& aOut, std::string_view aText) {
  aOut.push_back('"');
  AppendJsonEscaped(aOut, aText);
  aOut.push_back('"');
}

}  // namespace

void AppendJsonEscaped(std::string& aOut, std::string_view aText) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(aText.data());
  const std::size_t size = aText.size();
  std::size_t runStart = 0;
  std::size_t i = 0;
  while (i < size) {
    if (size - i >= 8) {
      if (!NeedsAttention(bytes + i)) {
        i += 8;
        continue;
      }
    } else if (size >= 8 && !NeedsAttention(bytes + size - 8)) {
      // The last bytes, in the word that ends the text (its other bytes are handled already).
      i = size;
      continue;
    }
    const unsigned char c = bytes[i];
    if (!kAttention[c]) {
      ++i;
      continue;
    }
    aOut.append(aText.data() + runStart, i - runStart);
    if (c < 0x80) {
      AppendControlEscape(aOut, c);
      ++i;
    } else {
      i += AppendSequence(aOut, aText, i);
    }
    runStart = i;
  }
  aOut.append(aText.data() + runStart, size - runStart);
}

bool IsIdentityField(std::string_view aFieldName) {
  return aFieldName.size() == 2 && (aFieldName[0] == 'i' || aFieldName[0] == 'I') &&
         (aFieldName[1] == 'd' || aFieldName[1] == 'D');
}

std::string RecordToJson(RecordTable& aTable) {
  std::string out;
  out.reserve(512);  // most documents fit without growing
  out.push_back('{');
  const std::size_t count = aTable.FieldCount();
  for (std::size_t i = 0; i < count; ++i) {
    RecordField& field = aTable.Fields(i);
    if (i > 0) out.push_back(',');
    const std::string& name = field.FieldName();
    if (IsIdentityField(name)) {
      out.append("\"_id\":\"");
      AppendJsonEscaped(out, aTable.TableName());
      out.push_back('-');
      AppendJsonEscaped(out, field.AsString());
      out.push_back('"');
    } else {
      AppendString(out, name);
      out.push_back(':');
      AppendString(out, field.AsString());
    }
  }
  out.push_back('}');
  return out;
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
