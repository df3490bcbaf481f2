// Byte streams the dictionary is read from and written to.
//
// TnxInputStream is the small read interface the dictionary reader needs; the storage layer
// implements it for a table's stored "DICT" stream, and TnxMemoryInputStream reads a byte range
// held in memory. TnxOutputStream/TnxMemoryOutputStream are the write side (test tables, tools).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/errors/nxllException.h"

namespace nx::structure {

// Failure of the dictionary's stored form below the descriptor level: a stream that ends early
// ("Stream read error") or a value whose tag does not fit ("Invalid property value"). Carries no
// result code.
class EnxReadError : public nx::errors::EnxBaseException {
public:
  using EnxBaseException::EnxBaseException;
  const char* ClassName() const noexcept override { return "EnxReadError"; }
};

inline constexpr const char* kStreamReadError = "Stream read error";
inline constexpr const char* kInvalidPropertyValue = "Invalid property value";

class TnxInputStream {
public:
  virtual ~TnxInputStream() = default;
  // Copies up to aCount bytes to aBuffer and returns how many were copied; 0 at the end.
  // Implementations raise their own errors for failing media.
  virtual size_t Read(void* aBuffer, size_t aCount) = 0;
  // Reads exactly aCount bytes or fails with EnxReadError "Stream read error".
  void ReadExact(void* aBuffer, size_t aCount);
};

// Reads a byte range that the caller keeps alive for the stream's lifetime.
class TnxMemoryInputStream : public TnxInputStream {
public:
  TnxMemoryInputStream(const void* aData, size_t aSize)
      : data_(static_cast<const uint8_t*>(aData)), size_(aSize) {}
  explicit TnxMemoryInputStream(const std::vector<uint8_t>& aData)
      : TnxMemoryInputStream(aData.data(), aData.size()) {}
  size_t Read(void* aBuffer, size_t aCount) override;
  size_t Position() const { return pos_; }
  size_t Size() const { return size_; }

private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

class TnxOutputStream {
public:
  virtual ~TnxOutputStream() = default;
  // Appends aCount bytes; failures raise.
  virtual void Write(const void* aBuffer, size_t aCount) = 0;
};

// Collects written bytes in memory.
class TnxMemoryOutputStream : public TnxOutputStream {
public:
  void Write(const void* aBuffer, size_t aCount) override;
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::vector<uint8_t> TakeBytes() { return std::move(bytes_); }

private:
  std::vector<uint8_t> bytes_;
};

}  // namespace nx::structure
