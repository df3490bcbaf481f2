#include "engine/structure/nxsdReader.h"

#include <algorithm>

namespace nx::structure {

using nx::errors::EnxBaseDictionaryException;

void RaiseIncompatibleStream() { throw EnxBaseDictionaryException(0x3C8A); }

namespace {

void AppendUtf8(std::string& aOut, uint32_t aCode) {
  if (aCode < 0x80) {
    aOut += static_cast<char>(aCode);
  } else if (aCode < 0x800) {
    aOut += static_cast<char>(0xC0 | (aCode >> 6));
    aOut += static_cast<char>(0x80 | (aCode & 0x3F));
  } else if (aCode < 0x10000) {
    aOut += static_cast<char>(0xE0 | (aCode >> 12));
    aOut += static_cast<char>(0x80 | ((aCode >> 6) & 0x3F));
    aOut += static_cast<char>(0x80 | (aCode & 0x3F));
  } else {
    aOut += static_cast<char>(0xF0 | (aCode >> 18));
    aOut += static_cast<char>(0x80 | ((aCode >> 12) & 0x3F));
    aOut += static_cast<char>(0x80 | ((aCode >> 6) & 0x3F));
    aOut += static_cast<char>(0x80 | (aCode & 0x3F));
  }
}

// Windows-1252 for 0x80..0x9F (0 = unassigned, kept as the C1 control of the same value).
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

}  // namespace

// Texts of the stored dictionary written in the ANSI code page of the writing process; they are
// taken as Windows-1252, the default ANSI code page of the engine's setting.
std::string AnsiToUtf8(const std::string& aAnsi) {
  std::string out;
  out.reserve(aAnsi.size());
  for (unsigned char c : aAnsi) {
    uint32_t code = c;
    if (c >= 0x80 && c <= 0x9F && kCp1252High[c - 0x80] != 0) code = kCp1252High[c - 0x80];
    AppendUtf8(out, code);
  }
  return out;
}

std::string Utf16ToUtf8(const std::u16string& aText) {
  std::string out;
  out.reserve(aText.size());
  for (size_t i = 0; i < aText.size(); ++i) {
    uint32_t c = aText[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < aText.size() && aText[i + 1] >= 0xDC00 &&
        aText[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (aText[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::u16string Utf8ToUtf16(const std::string& aText) {
  std::u16string out;
  size_t i = 0;
  const auto* s = reinterpret_cast<const unsigned char*>(aText.data());
  size_t n = aText.size();
  while (i < n) {
    uint32_t c = s[i];
    size_t extra = 0;
    if (c < 0x80) extra = 0;
    else if ((c & 0xE0) == 0xC0) { extra = 1; c &= 0x1F; }
    else if ((c & 0xF0) == 0xE0) { extra = 2; c &= 0x0F; }
    else if ((c & 0xF8) == 0xF0) { extra = 3; c &= 0x07; }
    else { out += u'\uFFFD'; ++i; continue; }
    bool ok = true;
    for (size_t k = 1; k <= extra; ++k) {
      if (i + k >= n || (s[i + k] & 0xC0) != 0x80) { ok = false; break; }
      c = (c << 6) | (s[i + k] & 0x3F);
    }
    if (!ok) { out += u'\uFFFD'; ++i; continue; }
    i += extra + 1;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

TnxReader::TNesting::TNesting(TnxReader& aReader) : reader_(aReader) {
  if (++reader_.depth_ > kMaxNesting) {
    --reader_.depth_;
    RaiseIncompatibleStream();
  }
}

uint8_t TnxReader::ReadTag() {
  if (hasPeek_) {
    hasPeek_ = false;
    return peek_;
  }
  uint8_t tag;
  stream_.ReadExact(&tag, 1);
  return tag;
}

uint8_t TnxReader::NextValue() {
  if (!hasPeek_) {
    stream_.ReadExact(&peek_, 1);
    hasPeek_ = true;
  }
  return peek_;
}

uint32_t TnxReader::ReadU32() {
  uint8_t b[4];
  ReadRaw(b, 4);
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

void TnxReader::ReadRaw(void* aBuffer, size_t aCount) {
  auto* out = static_cast<uint8_t*>(aBuffer);
  if (aCount > 0 && hasPeek_) {
    *out++ = peek_;
    hasPeek_ = false;
    --aCount;
  }
  stream_.ReadExact(out, aCount);
}

// Reads aLength bytes in bounded steps so that a damaged length cannot reserve huge memory
// before the stream runs out.
std::string TnxReader::ReadBlock(uint64_t aLength) {
  std::string out;
  constexpr uint64_t kStep = 64 * 1024;
  while (aLength > 0) {
    size_t n = static_cast<size_t>(std::min(aLength, kStep));
    size_t at = out.size();
    out.resize(at + n);
    ReadRaw(out.data() + at, n);
    aLength -= n;
  }
  return out;
}

std::vector<uint8_t> TnxReader::ReadRaw(size_t aCount) {
  std::string block = ReadBlock(aCount);
  return std::vector<uint8_t>(block.begin(), block.end());
}

int64_t TnxReader::ReadInt64() {
  if (NextValue() == tags::kInt64) {
    ReadTag();
    uint8_t b[8];
    ReadRaw(b, 8);
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
    return static_cast<int64_t>(v);
  }
  return ReadInteger();
}

int32_t TnxReader::ReadInteger() {
  switch (NextValue()) {
    case tags::kInt8: {
      ReadTag();
      int8_t v;
      ReadRaw(&v, 1);
      return v;
    }
    case tags::kInt16: {
      ReadTag();
      uint8_t b[2];
      ReadRaw(b, 2);
      return static_cast<int16_t>(b[0] | (b[1] << 8));
    }
    case tags::kInt32:
      ReadTag();
      return static_cast<int32_t>(ReadU32());
    default:
      throw EnxReadError(kInvalidPropertyValue);
  }
}

std::string TnxReader::ReadString() {
  switch (NextValue()) {
    case tags::kString: {
      ReadTag();
      uint8_t len;
      ReadRaw(&len, 1);
      return AnsiToUtf8(ReadBlock(len));
    }
    case tags::kLString:
      ReadTag();
      return AnsiToUtf8(ReadBlock(ReadU32()));
    case tags::kWString: {
      ReadTag();
      std::string raw = ReadBlock(static_cast<uint64_t>(ReadU32()) * 2);
      std::u16string text(raw.size() / 2, u'\0');
      for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(static_cast<uint8_t>(raw[2 * i]) |
                                        (static_cast<uint8_t>(raw[2 * i + 1]) << 8));
      return Utf16ToUtf8(text);
    }
    case tags::kUtf8String:
      ReadTag();
      return ReadBlock(ReadU32());
    default:
      throw EnxReadError(kInvalidPropertyValue);
  }
}

bool TnxReader::ReadBoolean() {
  uint8_t tag = NextValue();
  if (tag != tags::kFalse && tag != tags::kTrue) throw EnxReadError(kInvalidPropertyValue);
  ReadTag();
  return tag == tags::kTrue;
}

std::string TnxReader::ReadIdent() {
  switch (NextValue()) {
    case tags::kIdent: {
      ReadTag();
      uint8_t len;
      ReadRaw(&len, 1);
      return ReadBlock(len);
    }
    case tags::kNull: ReadTag(); return "Null";
    case tags::kFalse: ReadTag(); return "False";
    case tags::kTrue: ReadTag(); return "True";
    case tags::kNil: ReadTag(); return "nil";
    default:
      throw EnxReadError(kInvalidPropertyValue);
  }
}

std::vector<uint8_t> TnxReader::ReadBytes() {
  if (NextValue() != tags::kBinary) throw EnxReadError(kInvalidPropertyValue);
  ReadTag();
  return ReadRaw(ReadU32());
}

void TnxReader::ReadListBegin() {
  if (NextValue() != tags::kList) throw EnxReadError(kInvalidPropertyValue);
  ReadTag();
}

void TnxReader::ReadListEnd() {
  if (NextValue() != tags::kNull) throw EnxReadError(kInvalidPropertyValue);
  ReadTag();
}

bool TnxReader::EndOfList() {
  if (NextValue() != tags::kNull) return false;
  ReadTag();
  return true;
}

void TnxReader::ExpectIdent(const char* aIdent) {
  if (ReadIdent() != aIdent) RaiseIncompatibleStream();
}

void TnxReader::ExpectOne() {
  if (ReadInteger() != 1) RaiseIncompatibleStream();
}

int32_t TnxReader::ReadVersion(int32_t aMin, int32_t aMax) {
  int32_t v = ReadInteger();
  if (v < aMin || v > aMax) RaiseIncompatibleStream();
  return v;
}

}  // namespace nx::structure
