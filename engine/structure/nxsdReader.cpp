/*
 * Decodes the tagged values of a stored dictionary from a byte stream. A typed read peeks at the
 * tag with NextValue, throws if the kind is wrong, and only then consumes the tag and takes the
 * payload through ReadRaw. The one-byte lookahead in peek_ and hasPeek_ is shared by these
 * methods, so payload bytes must not be drawn straight from stream_ while a peek is pending.
 * ExpectIdent, ExpectOne and ReadVersion build on the typed reads to check the fixed parts of a
 * layout.
 */
#include "engine/structure/nxsdReader.h"

#include <algorithm>

#include "platform/codepage.h"

namespace nx::structure {

using nx::errors::EnxBaseDictionaryException;

void RaiseIncompatibleStream() { throw EnxBaseDictionaryException(0x3C8A); }

// Texts of the stored dictionary written as 8-bit text are in the ANSI code page of the process.
std::string AnsiToUtf8(const std::string& aAnsi) {
  return nx::platform::MultiByteToUtf8(nx::platform::kCpAcp, aAnsi, "reading the data dictionary");
}

std::string Utf16ToUtf8(const std::u16string& aText) { return nx::platform::Utf16ToUtf8(aText); }

std::u16string Utf8ToUtf16(const std::string& aText) { return nx::platform::Utf8ToUtf16(aText); }

// A destructor does not run when its constructor throws, so the failing path takes back its own
// increment; otherwise depth_ would stay one too high. Level 64 is accepted and level 65 fails.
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

// A byte fetched by NextValue has already left the stream, so it is delivered first: with a peek
// pending, a request for 4 bytes takes only 3 from the stream. A request for 0 bytes leaves the
// peek pending.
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
    // Starts at the last byte because the payload is little-endian: bytes 01 02 followed by six
    // zeros give 0x0201.
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
    return static_cast<int64_t>(v);
  }
  // The tag is still only peeked here, so ReadInteger sees it and handles the narrower kinds or
  // raises the error.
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
      // The cast restores the sign: bytes FE FF combine to 65534 and come back as -2.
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
      // The count is in UTF-16 units. Widening it before doubling keeps a count of 0x80000000 from
      // wrapping to 0 in 32 bits.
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
    // This tag and the next three carry no payload, so the text is supplied here and ExpectIdent
    // can match it like a stored identifier.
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

// Suits loops over lists of unknown length: a nonzero tag stays peeked, so the next read still
// finds the tag of the element.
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
