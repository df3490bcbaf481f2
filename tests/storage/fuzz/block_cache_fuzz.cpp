// Damaged block files through the block cache: any input must end in the engine's error or in
// blocks that read back as stored, never in a crash or a read outside the images.
//
// The input is the file itself. Its block 0 is the minimal test header: "TST0", byte 16 the
// block size, bytes 32..35 the used blocks.
#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/nxsrBufferManager.h"
#include "tests/support/fuzz_scratch.h"

using namespace nx::storage;

namespace {

TnxResult ReadMinimalHeader(TnxBaseFile& aFile, const TnxUnicodeStrings&, bool& aIsReadOnly) {
  aIsReadOnly = false;
  uint8_t head[4096];
  aFile.ReadFileExactAt(0, sizeof head, head);
  if (std::memcmp(head, "TST0", 4) != 0) return 0x2708;
  aFile.fiBlockSize = static_cast<TnxBlockSize>(head[16]);
  aFile.fiBlockSizeBytes = LoadU32(head + 20);
  aFile.fiUsedBlocks = LoadU32(head + 32);
  return 0;
}

}  // namespace

extern "C" size_t NxFuzzSeed(std::vector<std::vector<uint8_t>>* aSeeds) {
  for (uint8_t size : {0, 1}) {
    const uint32_t bytes = nxBlockSizeBytes[size];
    std::vector<uint8_t> file(bytes * 4, 0);
    std::memcpy(file.data(), "TST0", 4);
    file[16] = size;
    file[20] = static_cast<uint8_t>(bytes);
    file[21] = static_cast<uint8_t>(bytes >> 8);
    file[32] = 4;
    for (uint32_t n = 1; n < 4; ++n) {
      std::memcpy(file.data() + n * bytes, "TBLK", 4);
      file[n * bytes + 4] = static_cast<uint8_t>(n);
    }
    aSeeds->push_back(std::move(file));
  }
  return aSeeds->size();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  static const testsupport::FuzzScratchFile scratch("nx-block-cache-fuzz");
  TnxBaseFile::InstallHeaderReader(&ReadMinimalHeader);
  scratch.Write(aData, aSize);
  TnxBufferManager manager;
  auto file = TnxBaseFile::Alloc(true, scratch.Path(), &manager);
  try {
    file->OpenFile(omReadOnly, smShared, false, false);
    FetchedBlock header;
    bool readOnly = false;
    if (manager.AddFile(*file, {}, header, readOnly) != 0) return 0;
    const uint32_t blockBytes = file->BlockBytes();
    if (header.Size() != blockBytes) std::abort();
    header.Release();
    TnxBlockAccess access(*file, nullptr, "fuzz", 0);
    const uint32_t last = std::min<uint32_t>(file->fiUsedBlocks, 8);
    for (TnxBlockNumber n = 0; n <= last; ++n) {
      if (n != 0 && !access.ValidBlock(n)) continue;
      try {
        FetchedBlock block = access.GetBlock(n, 0);
        // The image is the file's bytes at n * block size.
        const uint64_t offset = uint64_t{n} * blockBytes;
        if (offset + blockBytes > aSize || std::memcmp(block.Data(), aData + offset, blockBytes) != 0) std::abort();
      } catch (const nx::errors::EnxBaseException&) {
      }
    }
    manager.RemoveFile(*file);
  } catch (const nx::errors::EnxBaseException&) {
  }
  return 0;
}
