// Shared helpers of the block cache limit tests: a manager with a small limit over block files
// of the minimal test format, a controllable clock and memory signal, and content checks.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "block_file_fixture.h"

namespace storage_test {

// Modification time (nanoseconds) and bytes of a file, to show that nothing wrote to it.
struct FileState {
  int64_t modifiedNs = 0;
  std::vector<char> bytes;
  bool operator==(const FileState&) const = default;
};

inline FileState StateOf(const std::string& aPath) {
  FileState state;
  struct stat st {};
  if (stat(aPath.c_str(), &st) == 0) state.modifiedNs = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  std::ifstream in(aPath, std::ios::binary);
  state.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return state;
}

// Whether aBlock holds exactly the bytes that WriteBlockFile stored for block aNumber.
inline bool HoldsDataBlock(const FetchedBlock& aBlock, TnxBlockSizeAll aSize, TnxBlockNumber aNumber) {
  const std::vector<uint8_t> expected = MakeDataBlock(aSize, aNumber, aNumber);
  return aBlock && aBlock.Size() == expected.size() &&
         std::memcmp(aBlock.Data(), expected.data(), expected.size()) == 0;
}

class CacheTest : public ScratchFolderTest {
protected:
  // A registered file of aBlocks blocks (block 0 included) of aSize.
  std::unique_ptr<TnxBaseFile> OpenBlockFile(const std::string& aName, TnxBlockSizeAll aSize, uint32_t aBlocks) {
    const std::string path = PathOf(aName);
    WriteBlockFile(path, aSize, aBlocks);
    auto file = TnxBaseFile::Alloc(true, path, &manager_);
    file->OpenFile(omReadOnly, smShared, false, false);
    FetchedBlock header;
    bool readOnly = false;
    EXPECT_EQ(manager_.AddFile(*file, {}, header, readOnly), 0u);
    return file;
  }

  // Block numbers of aFile cached in the recently used queue of the mapped tier, least
  // recently used first.
  std::vector<TnxBlockNumber> Cached(const TnxBaseFile& aFile) { return manager_.UsedOrder(aFile, cbsMapped, 0); }

  // Clock and memory signal under the test's control.
  void ControlTimeAndMemory() {
    manager_.SetTickSource([this] { return ticks_.load(); });
    manager_.SetMemoryProbe([this] {
      nx::platform::MemoryPressure pressure;
      pressure.physicalShort = physicalShort_.load();
      pressure.addressSpaceShort = addressSpaceShort_.load();
      return pressure;
    });
  }

  TnxBufferManager manager_;
  std::atomic<uint32_t> ticks_{1000};
  std::atomic<bool> physicalShort_{false};
  std::atomic<bool> addressSpaceShort_{false};
};

}  // namespace storage_test
