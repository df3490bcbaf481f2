#include "testkit/file_damage.h"

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace testkit {

FileDamage::FileDamage(std::filesystem::path aPath, uint32_t aBlockSize)
    : path_(std::move(aPath)), blockSize_(aBlockSize) {
  if (aBlockSize == 0) throw std::logic_error("file damage: no block size");
  if (!std::filesystem::is_regular_file(path_)) throw std::runtime_error("file damage: no file " + path_.string());
}

uint64_t FileDamage::Size() const { return std::filesystem::file_size(path_); }

uint64_t FileDamage::At(uint32_t aBlock, uint32_t aOffset, uint32_t aLength) const {
  if (aOffset + uint64_t{aLength} > blockSize_) throw std::logic_error("file damage: past the block");
  const uint64_t at = uint64_t{aBlock} * blockSize_ + aOffset;
  if (at + aLength > Size()) throw std::logic_error("file damage: past the file");
  return at;
}

void FileDamage::PutBytes(uint32_t aBlock, uint32_t aOffset, std::string_view aBytes) {
  const uint64_t at = At(aBlock, aOffset, static_cast<uint32_t>(aBytes.size()));
  std::fstream file(path_, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(static_cast<std::streamoff>(at));
  file.write(aBytes.data(), static_cast<std::streamsize>(aBytes.size()));
  if (!file) throw std::runtime_error("file damage: cannot write " + path_.string());
}

void FileDamage::Put32(uint32_t aBlock, uint32_t aOffset, uint32_t aValue) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>(aValue >> (8 * i));
  PutBytes(aBlock, aOffset, bytes);
}

uint32_t FileDamage::Get32(uint32_t aBlock, uint32_t aOffset) const {
  const uint64_t at = At(aBlock, aOffset, 4);
  std::ifstream file(path_, std::ios::binary);
  file.seekg(static_cast<std::streamoff>(at));
  unsigned char bytes[4] = {};
  file.read(reinterpret_cast<char*>(bytes), 4);
  if (!file) throw std::runtime_error("file damage: cannot read " + path_.string());
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

void FileDamage::FlipByte(uint32_t aBlock, uint32_t aOffset) {
  const uint64_t at = At(aBlock, aOffset, 1);
  std::fstream file(path_, std::ios::binary | std::ios::in | std::ios::out);
  file.seekg(static_cast<std::streamoff>(at));
  char byte = 0;
  file.read(&byte, 1);
  byte = static_cast<char>(~byte);
  file.seekp(static_cast<std::streamoff>(at));
  file.write(&byte, 1);
  if (!file) throw std::runtime_error("file damage: cannot write " + path_.string());
}

void FileDamage::ZeroFrom(uint32_t aBlock, uint32_t aOffset) {
  PutBytes(aBlock, aOffset, std::string(blockSize_ - aOffset, '\0'));
}

void FileDamage::CutAt(uint64_t aSize) {
  if (aSize > Size()) throw std::logic_error("file damage: cutting beyond the end");
  std::filesystem::resize_file(path_, aSize);
}

}  // namespace testkit
