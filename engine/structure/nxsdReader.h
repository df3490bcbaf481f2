// The tagged-value reader: the lowest level of a stored dictionary.
//
// A stored dictionary is a sequence of values, each a one-byte tag followed by its payload
// (little-endian). This header is the home of the tag values; TnxReader reads the value kinds the
// descriptor bodies are made of (Integer, String, Boolean, Ident, Raw, Bytes, lists) and checks
// the identifiers and constant integers the layouts require.
//
// Failures: a tag that does not fit the expected kind raises EnxReadError "Invalid property
// value"; the end of the stream inside a value raises EnxReadError "Stream read error"; a wrong
// identifier or constant raises EnxBaseDictionaryException 15498 "Incompatible stream".
// All texts come back as UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/structure/nxsdStream.h"

namespace nx::structure {

namespace tags {
inline constexpr uint8_t kNull = 0;        // end of list; as identifier "Null"
inline constexpr uint8_t kList = 1;        // start of list
inline constexpr uint8_t kInt8 = 2;
inline constexpr uint8_t kInt16 = 3;
inline constexpr uint8_t kInt32 = 4;
inline constexpr uint8_t kString = 6;      // 1-byte length, ANSI bytes
inline constexpr uint8_t kIdent = 7;       // 1-byte length, UTF-8 bytes
inline constexpr uint8_t kFalse = 8;
inline constexpr uint8_t kTrue = 9;
inline constexpr uint8_t kBinary = 10;     // 4-byte length, raw bytes
inline constexpr uint8_t kLString = 12;    // 4-byte length, ANSI bytes
inline constexpr uint8_t kNil = 13;        // as identifier "nil"
inline constexpr uint8_t kWString = 18;    // 4-byte count, UTF-16 units
inline constexpr uint8_t kInt64 = 19;
inline constexpr uint8_t kUtf8String = 20; // 4-byte length, UTF-8 bytes
}  // namespace tags

// Conversions used by the reader and writer of stored texts.
std::string AnsiToUtf8(const std::string& aAnsi);
std::string Utf16ToUtf8(const std::u16string& aText);
std::u16string Utf8ToUtf16(const std::string& aText);

class TnxReader {
public:
  // The stream must outlive the reader.
  explicit TnxReader(TnxInputStream& aStream) : stream_(aStream) {}
  TnxReader(const TnxReader&) = delete;
  TnxReader& operator=(const TnxReader&) = delete;

  // Tag of the next value without consuming it ("Stream read error" at the end).
  uint8_t NextValue();
  // Integer: tag 2, 3 or 4.
  int32_t ReadInteger();
  // Integer tag 2, 3, 4 or 19.
  int64_t ReadInt64();
  // String: tag 6, 12, 18 or 20.
  std::string ReadString();
  // Boolean: tag 8 or 9.
  bool ReadBoolean();
  // Identifier: tag 7, or 0, 8, 9, 13 as "Null", "False", "True", "nil".
  std::string ReadIdent();
  // Bytes: tag 10.
  std::vector<uint8_t> ReadBytes();
  // Raw bytes without tag.
  void ReadRaw(void* aBuffer, size_t aCount);
  std::vector<uint8_t> ReadRaw(size_t aCount);
  // Tag 1 / tag 0.
  void ReadListBegin();
  void ReadListEnd();
  // True (and consumes it) when the next tag is 0.
  bool EndOfList();

  // Ident that must equal aIdent exactly, else 15498.
  void ExpectIdent(const char* aIdent);
  // Integer that must be 1, else 15498.
  void ExpectOne();
  // Integer that must lie in aMin..aMax, else 15498.
  int32_t ReadVersion(int32_t aMin, int32_t aMax);

  // Guards against descriptors nested deeper than kMaxNesting (damaged or hostile input):
  // construct one per nested descriptor body; exceeding the depth fails with 15498.
  class TNesting {
  public:
    explicit TNesting(TnxReader& aReader);
    ~TNesting() { --reader_.depth_; }
    TNesting(const TNesting&) = delete;
    TNesting& operator=(const TNesting&) = delete;

  private:
    TnxReader& reader_;
  };
  static constexpr int kMaxNesting = 64;

private:
  uint8_t ReadTag();
  uint32_t ReadU32();
  std::string ReadBlock(uint64_t aLength);

  TnxInputStream& stream_;
  int depth_ = 0;
  bool hasPeek_ = false;
  uint8_t peek_ = 0;
};

// Raises 15498 "Incompatible stream".
[[noreturn]] void RaiseIncompatibleStream();

}  // namespace nx::structure
