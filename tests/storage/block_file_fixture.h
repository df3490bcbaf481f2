// Shared helpers of the file and block cache tests: a scratch folder per test, raw block files
// with a minimal block 0 of their own, and a header reader that understands that block 0.
//
// Minimal block 0 ("TST0"): common block header, then byte 16 = block size (0..4),
// bytes 20..23 = usable bytes, bytes 32..35 = used blocks. Every other block n carries "TBLK",
// its own number and LSN n * 10, then bytes (n + i) & 0xFF.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/storage/nxsrBufferManager.h"
#include "tests/support/scratch_folder_test.h"

namespace storage_test {

using namespace nx::storage;

inline void Put32(uint8_t* aAt, uint32_t aValue) {
  for (int i = 0; i < 4; ++i) aAt[i] = static_cast<uint8_t>(aValue >> (8 * i));
}
inline void Put64(uint8_t* aAt, uint64_t aValue) {
  for (int i = 0; i < 8; ++i) aAt[i] = static_cast<uint8_t>(aValue >> (8 * i));
}

inline std::vector<uint8_t> MakeHeaderBlock(TnxBlockSizeAll aSize, uint32_t aUsedBlocks, int64_t aLSN = 7) {
  std::vector<uint8_t> block(nxBlockSizeBytes[aSize], 0);
  std::memcpy(block.data(), "TST0", 4);
  Put64(block.data() + 8, static_cast<uint64_t>(aLSN));
  block[16] = static_cast<uint8_t>(aSize);
  Put32(block.data() + 20, nxBlockSizeBytes[aSize]);
  Put32(block.data() + 32, aUsedBlocks);
  return block;
}

inline std::vector<uint8_t> MakeDataBlock(TnxBlockSizeAll aSize, uint32_t aNumber, uint32_t aStoredNumber) {
  std::vector<uint8_t> block(nxBlockSizeBytes[aSize]);
  for (size_t i = 16; i < block.size(); ++i) block[i] = static_cast<uint8_t>(aNumber + i);
  std::memcpy(block.data(), "TBLK", 4);
  Put32(block.data() + 4, aStoredNumber);
  Put64(block.data() + 8, uint64_t{aNumber} * 10);
  return block;
}

inline void WriteAt(const std::string& aPath, int64_t aOffset, const std::vector<uint8_t>& aBytes) {
  std::fstream out(aPath, std::ios::in | std::ios::out | std::ios::binary);
  if (!out) out.open(aPath, std::ios::out | std::ios::binary);
  out.seekp(aOffset);
  out.write(reinterpret_cast<const char*>(aBytes.data()), static_cast<std::streamsize>(aBytes.size()));
  ASSERT_TRUE(out.good()) << aPath;
}

// A block file with block 0 and data blocks 1 .. aBlocks - 1.
inline void WriteBlockFile(const std::string& aPath, TnxBlockSizeAll aSize, uint32_t aBlocks) {
  std::filesystem::remove(aPath);
  WriteAt(aPath, 0, MakeHeaderBlock(aSize, aBlocks));
  for (uint32_t n = 1; n < aBlocks; ++n)
    WriteAt(aPath, int64_t{n} * nxBlockSizeBytes[aSize], MakeDataBlock(aSize, n, n));
}

// The header reader for the minimal block 0; anything else is refused with 0x2708.
inline TnxResult ReadTestHeader(TnxBaseFile& aFile, const TnxUnicodeStrings&, bool& aIsReadOnly) {
  aIsReadOnly = false;
  uint8_t head[4096];
  aFile.ReadFileExactAt(0, sizeof head, head);
  if (std::memcmp(head, "TST0", 4) != 0) return 0x2708;
  aFile.fiHeaderSignature = BlockSignature(head);
  aFile.fiBlockSize = static_cast<TnxBlockSize>(head[16]);
  aFile.fiBlockSizeBytes = LoadU32(head + 20);
  aFile.fiUsedBlocks = LoadU32(head + 32);
  return 0;
}

// A scratch folder removed after the test (see testsupport::ScratchFolderTest); the test header
// reader is installed meanwhile.
class ScratchFolderTest : public testsupport::ScratchFolderTest {
protected:
  ScratchFolderTest() : testsupport::ScratchFolderTest("nx-storage") {}
  void SetUp() override {
    testsupport::ScratchFolderTest::SetUp();
    previousReader_ = TnxBaseFile::InstallHeaderReader(&ReadTestHeader);
  }
  void TearDown() override {
    TnxBaseFile::InstallHeaderReader(previousReader_);
    testsupport::ScratchFolderTest::TearDown();
  }

  HeaderReader previousReader_ = nullptr;
};

}  // namespace storage_test
