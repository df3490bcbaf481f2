// The block cache: registering files, fetching and releasing blocks, the block index, block
// checks and the behaviour on damaged files.
#include <atomic>
#include <chrono>
#include <thread>

#include "block_file_fixture.h"

namespace storage_test {
namespace {

using nx::errors::EnxBaseException;

// Runs aAction and turns an engine exception into its code and text; {0, ""} means that none was
// raised. Whatever aAction's call returns is dropped, so a code that AddFile returns instead of
// raising does not show up here. Exceptions of other types pass through to the test.
template <typename Action>
std::pair<nx::errors::TnxResult, std::string> ErrorOf(Action aAction) {
  try {
    aAction();
  } catch (const EnxBaseException& error) {
    return {error.ErrorCode(), error.ErrorString()};
  }
  return {0, {}};
}

// Walks the file's own list of cached blocks, so 0 (cached, held by nobody) differs from -1 (not
// in the cache). It takes no manager lock; call it while no other thread fetches from the file.
int32_t RefCountOf(TnxBaseFile& aFile, TnxBlockNumber aBlockNumber) {
  for (TnxReadOnlyBlock* block = aFile.fiBlockListHead; block; block = block->robFileNext)
    if (block->robBlockNum == aBlockNumber) return block->robRefCount.load();
  return -1;  // not cached
}

class BufferManagerTest : public ScratchFolderTest {
protected:
  // The header handle is a local, so block 0's reference is given back on return while its image
  // stays cached. Tests therefore count block 0 in CachedBlockCount but need not release it.
  std::unique_ptr<TnxBaseFile> OpenRegistered(const std::string& aPath) {
    auto file = TnxBaseFile::Alloc(true, aPath, &manager_);
    file->OpenFile(omReadOnly, smShared, false, false);
    FetchedBlock header;
    // Starts as the opposite of what ReadTestHeader sets, so the check below shows that the value
    // was really written.
    bool readOnly = true;
    EXPECT_EQ(manager_.AddFile(*file, {}, header, readOnly), 0u);
    EXPECT_FALSE(readOnly);
    return file;
  }

  // Belongs to the fixture, so each test starts with an empty cache and fresh counters, and the
  // manager outlives the files that are locals of a test body.
  TnxBufferManager manager_;
};

TEST_F(BufferManagerTest, AddFileReadsHeaderAndReturnsBlockZero) {
  const std::string path = PathOf("Table.nx1");
  WriteBlockFile(path, nxbs8k, 4);
  // Replaces block 0 in place; blocks 1 to 3 keep their LSNs 10, 20 and 30. The 1234 expected from
  // GetCurrentLSN can thus come from the header alone.
  WriteAt(path, 0, MakeHeaderBlock(nxbs8k, 4, /*aLSN=*/1234));
  auto file = TnxBaseFile::Alloc(true, path, &manager_);
  file->OpenFile(omReadOnly, smShared, false, false);

  FetchedBlock header;
  bool readOnly = true;
  ASSERT_EQ(manager_.AddFile(*file, {}, header, readOnly), 0u);
  EXPECT_FALSE(readOnly);
  ASSERT_TRUE(header);
  EXPECT_EQ(header.Size(), 8192u);
  EXPECT_EQ(std::memcmp(header.Data(), "TST0", 4), 0);
  EXPECT_EQ(file->fiBlockSize, nxbs8k);
  EXPECT_EQ(file->fiUsedBlocks, 4u);
  EXPECT_EQ(manager_.GetCurrentLSN(), 1234);
  // The 4096 bytes that ReadTestHeader reads for itself are not counted, just the fetch of block
  // 0.
  EXPECT_EQ(manager_.BlocksRead(), 1);
  // Without this release the count checked after the second AddFile would not show that one call
  // takes exactly one reference.
  header.Release();

  // Registering again finds block 0 cached and reads nothing.
  ASSERT_EQ(manager_.AddFile(*file, {}, header, readOnly), 0u);
  EXPECT_EQ(manager_.BlocksRead(), 1);
  EXPECT_EQ(RefCountOf(*file, 0), 1);
  header.Release();
  manager_.RemoveFile(*file);
  EXPECT_EQ(manager_.CachedBlockCount(), 0u);
}

TEST_F(BufferManagerTest, HeaderProblemsAreReturnedAndLeaveNothingCached) {
  const std::string path = PathOf("Other.nx1");
  WriteBlockFile(path, nxbs4k, 2);
  // Overwrites just the four signature bytes. Size and block counts stay valid, so the refusal
  // rests on the signature alone.
  WriteAt(path, 0, std::vector<uint8_t>{'N', 'O', 'P', 'E'});
  auto file = TnxBaseFile::Alloc(true, path, &manager_);
  file->OpenFile(omReadOnly, smShared, false, false);
  FetchedBlock header;
  bool readOnly = false;
  EXPECT_EQ(manager_.AddFile(*file, {}, header, readOnly), 0x2708u);
  EXPECT_FALSE(header);
  EXPECT_EQ(manager_.CachedBlockCount(), 0u);
  EXPECT_FALSE(file->fiRegistered);

  // Without any header reader the engine cannot recognise a file at all.
  TnxBaseFile::InstallHeaderReader(nullptr);
  // A missing reader is raised as an exception, unlike the refusal above, which AddFile returns.
  // TearDown puts the earlier reader back, so the null does not reach later tests.
  const auto [code, text] = ErrorOf([&] { manager_.AddFile(*file, {}, header, readOnly); });
  EXPECT_EQ(code, 0x3C36u);
  EXPECT_NE(text.find("without file header access factories"), std::string::npos);
}

TEST_F(BufferManagerTest, BlocksAreFetchedThroughTheFourLevelIndex) {
  // Numbers on both sides of every container boundary; the file is sparse.
  const TnxBlockNumber numbers[] = {1, 2, 255, 256, 257, 65535, 65536, 65537, 16777215, 16777216, 16777217};
  const std::string path = PathOf("Sparse.nx1");
  // The used count is one more than the highest number, which makes 16777217 the last valid block.
  WriteAt(path, 0, MakeHeaderBlock(nxbs4k, 16777218));
  // The offset needs 64 bits: block 16777217 starts at 68719480832, about 64 GB into the file.
  // Just twelve blocks are really written, and the gaps between them stay holes.
  for (TnxBlockNumber n : numbers) WriteAt(path, int64_t{n} * 4096, MakeDataBlock(nxbs4k, n, n));
  auto file = OpenRegistered(path);
  TnxBlockAccess access(*file, nullptr, "Sparse", 0);

  std::vector<FetchedBlock> held;
  for (TnxBlockNumber n : numbers) {
    SCOPED_TRACE(n);
    // Keeping the handles pins the images, so the second round can compare addresses and expect a
    // count of 2: one reference here and one in the new handle.
    held.push_back(access.GetBlock(n, 0));
    ASSERT_TRUE(held.back());
    EXPECT_EQ(held.back().BlockNumber(), n);
    EXPECT_EQ(std::vector<uint8_t>(held.back().Data(), held.back().Data() + 4096), MakeDataBlock(nxbs4k, n, n));
  }
  EXPECT_EQ(manager_.CachedBlockCount(), 1 + std::size(numbers));
  // A second round is served from the cache: the same images, no further reads.
  const int64_t reads = manager_.BlocksRead();
  for (size_t i = 0; i < std::size(numbers); ++i) {
    FetchedBlock again = access.GetBlock(numbers[i], 0);
    EXPECT_EQ(again.Data(), held[i].Data());
    EXPECT_EQ(RefCountOf(*file, numbers[i]), 2);
  }
  EXPECT_EQ(manager_.BlocksRead(), reads);
  // Must come before RemoveFile, which refuses a file that still has fetched blocks.
  held.clear();
  manager_.RemoveFile(*file);
  EXPECT_EQ(manager_.CachedBlockCount(), 0u);
  EXPECT_EQ(file->fiBlockContainerList, nullptr);
}

TEST_F(BufferManagerTest, EveryFetchIsReleasedExactlyOnce) {
  const std::string path = PathOf("Refs.nx1");
  WriteBlockFile(path, nxbs4k, 3);
  auto file = OpenRegistered(path);
  TnxBlockAccess access(*file, nullptr, "Refs", 0);
  {
    FetchedBlock first = access.GetBlock(1, 0);
    FetchedBlock second = access.GetBlock(1, 0);
    EXPECT_EQ(RefCountOf(*file, 1), 2);
    FetchedBlock moved = std::move(first);  // moving hands over the obligation
    EXPECT_FALSE(first);
    EXPECT_EQ(RefCountOf(*file, 1), 2);
    second.Release();
    second.Release();  // a released handle holds nothing
    EXPECT_EQ(RefCountOf(*file, 1), 1);
    moved = access.GetBlock(2, 0);  // assigning releases what the handle held
    EXPECT_EQ(RefCountOf(*file, 1), 0);
    EXPECT_EQ(RefCountOf(*file, 2), 1);

    // A file with a block still fetched cannot leave the cache; nothing is dropped.
    const auto [code, text] = ErrorOf([&] { manager_.RemoveFile(*file); });
    EXPECT_EQ(code, 0x3C8Eu);
    // Blocks 0 and 1 have no holder by now, yet they stay as well: the removal is refused as a
    // whole, not carried out halfway.
    EXPECT_EQ(manager_.CachedBlockCount(), 3u);
    EXPECT_EQ(moved.Data()[16], MakeDataBlock(nxbs4k, 2, 2)[16]);
  }
  // The handle's destructor released block 2 at the end of the scope. The count is 0 and not -1,
  // because releasing a block does not drop it from the cache.
  EXPECT_EQ(RefCountOf(*file, 2), 0);
  manager_.RemoveFile(*file);
  EXPECT_EQ(manager_.CachedBlockCount(), 0u);
}

TEST_F(BufferManagerTest, BlockChecksOnEveryFetch) {
  const std::string path = PathOf("Checks.nx1");
  WriteBlockFile(path, nxbs4k, 5);
  // Payload and LSN are those of block 3; just the stored number is wrong, so nothing but the
  // number check can object.
  WriteAt(path, 3 * 4096, MakeDataBlock(nxbs4k, 3, 7));  // block 3 claims to be block 7
  auto file = OpenRegistered(path);
  TnxBlockAccess access(*file, nullptr, "Checks", 0);

  const auto [code, text] = ErrorOf([&] { access.GetBlock(3, 0); });
  EXPECT_EQ(code, 0x2302u);
  EXPECT_EQ(text, "Block 3 is identified as block 7 in the block header in file \"" + file->FileName() + "\"");
  EXPECT_EQ(RefCountOf(*file, 3), 0);  // released before the error left

  // Block 0 stores number 0 and is accepted through an engine accessor.
  EXPECT_EQ(std::memcmp(access.GetBlock(0, 0).Data(), "TST0", 4), 0);

  struct Case {
    TnxBlockNumber number;
    bool valid;
  };
  // With five used blocks the valid numbers are 1 to 4. Block 0 is out of range here although
  // GetBlock has just delivered it, and 5 is the first number past the end.
  for (const Case c : {Case{0, false}, Case{1, true}, Case{4, true}, Case{5, false}, Case{0xFFFFFFFF, false}}) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(access.ValidBlock(c.number), c.valid);
    const auto [rangeCode, rangeText] = ErrorOf([&] { access.CheckValidBlock(c.number); });
    if (c.valid) {
      EXPECT_EQ(rangeCode, 0u);
    } else {
      EXPECT_EQ(rangeCode, 0x3C31u);
      // The number is formatted as signed, so 0xFFFFFFFF appears in the text as block -1.
      EXPECT_EQ(rangeText, nx::errors::nxFormat(
                               "Block number is either < 0, or >= number of blocks in file [%s, block %d]",
                               file->FileName().c_str(), static_cast<int>(c.number)));
    }
  }
}

TEST_F(BufferManagerTest, HeaderOnlyFileHasNoDataBlocks) {
  const std::string path = PathOf("Empty.nx1");
  WriteBlockFile(path, nxbs4k, 1);
  auto file = OpenRegistered(path);
  TnxBlockAccess access(*file, nullptr, "Empty", 0);
  EXPECT_EQ(file->fiUsedBlocks, 1u);
  // One used block leaves no number that is both above 0 and below the used count.
  for (TnxBlockNumber n : {0u, 1u, 2u}) EXPECT_FALSE(access.ValidBlock(n)) << n;
}

TEST_F(BufferManagerTest, DamagedFilesRaiseEngineErrors) {
  // Header shorter than the first 4096 bytes.
  {
    const std::string path = PathOf("Tiny.nx1");
    WriteAt(path, 0, std::vector<uint8_t>(100, 0));
    auto file = TnxBaseFile::Alloc(true, path, &manager_);
    file->OpenFile(omReadOnly, smShared, false, false);
    FetchedBlock header;
    bool readOnly = false;
    // The reader's own read of 4096 bytes fails before it can compare the signature, and the error
    // leaves AddFile as an exception.
    const auto [code, text] = ErrorOf([&] { manager_.AddFile(*file, {}, header, readOnly); });
    EXPECT_EQ(code, 0x2401u);
    EXPECT_EQ(text, "INTERNAL: Could not read exact number of bytes from file [" + path + ", 4096 bytes]");
  }
  // A block size byte that names no file block size.
  {
    const std::string path = PathOf("Size.nx1");
    WriteBlockFile(path, nxbs4k, 2);
    // The size in bytes at offset 20 still says 4096, so ReadTestHeader accepts the header and
    // returns 0. The 0x2708 expected below is raised after that, not returned by the reader.
    WriteAt(path, 16, std::vector<uint8_t>{9});
    auto file = TnxBaseFile::Alloc(true, path, &manager_);
    file->OpenFile(omReadOnly, smShared, false, false);
    FetchedBlock header;
    bool readOnly = false;
    EXPECT_EQ(ErrorOf([&] { manager_.AddFile(*file, {}, header, readOnly); }).first, 0x2708u);
    EXPECT_EQ(manager_.CachedBlockCount(), 0u);
  }
  // A 64 KB header whose file ends within block 0.
  {
    const std::string path = PathOf("Torn.nx1");
    std::vector<uint8_t> head = MakeHeaderBlock(nxbs64k, 3);
    // 5000 bytes are enough for the reader's 4096 but not for the whole block 0, so the failure
    // comes in the second step and its text names 65536 bytes.
    head.resize(5000);
    WriteAt(path, 0, head);
    auto file = TnxBaseFile::Alloc(true, path, &manager_);
    file->OpenFile(omReadOnly, smShared, false, false);
    FetchedBlock header;
    bool readOnly = false;
    const auto [code, text] = ErrorOf([&] { manager_.AddFile(*file, {}, header, readOnly); });
    EXPECT_EQ(code, 0x2401u);
    EXPECT_EQ(text, "INTERNAL: Could not read exact number of bytes from file [" + path + ", 65536 bytes]");
    EXPECT_EQ(manager_.CachedBlockCount(), 0u);
    EXPECT_FALSE(file->fiRegistered);
  }
  // Used blocks beyond the end of the file: the missing block is not cached and is read again
  // on the next request.
  {
    const std::string path = PathOf("Cut.nx1");
    WriteBlockFile(path, nxbs4k, 3);
    // The header now claims ten blocks while the file ends after three, at byte 12288. Block 5
    // would start at 20480, yet ValidBlock accepts it because it goes by the header's count.
    WriteAt(path, 0, MakeHeaderBlock(nxbs4k, 10));
    auto file = OpenRegistered(path);
    TnxBlockAccess access(*file, nullptr, "Cut", 0);
    ASSERT_TRUE(access.ValidBlock(5));
    for (int attempt = 0; attempt < 2; ++attempt) {
      const auto [code, text] = ErrorOf([&] { access.GetBlock(5, 0); });
      EXPECT_EQ(code, 0x2401u);
      EXPECT_EQ(text, "INTERNAL: Could not read exact number of bytes from file [" + path + ", 4096 bytes]");
      // Just block 0 remains. A failed read leaves no entry, unlike a failed number check, after
      // which the block stays cached with count 0.
      EXPECT_EQ(manager_.CachedBlockCount(), 1u);
    }
    // Extends the file while it is open and registered. The next fetch succeeds without reopening,
    // so the earlier failures were not remembered.
    WriteAt(path, 5 * 4096, MakeDataBlock(nxbs4k, 5, 5));
    EXPECT_EQ(access.GetBlock(5, 0).BlockNumber(), 5u);
    manager_.RemoveFile(*file);
  }
}

// A file whose block reads wait until another thread is known to wait for the same block.
class SlowFile : public TnxLinuxFile {
public:
  // Polls the waiting flag under the manager's lock and lets go of it before sleeping, so that the
  // second thread can enter the manager and start to wait. Block 0 is exempt, since it is read
  // during registration when no second thread exists. After ten seconds the read goes ahead
  // anyway, so the test cannot hang here.
  void ReadBlock(TnxReadOnlyBlock& aBlock) override {
    reads.fetch_add(1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      fiBufMgr->Lock();
      const bool waited = aBlock.robWaiting;
      fiBufMgr->Unlock();
      if (waited || aBlock.robBlockNum == 0 || std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    TnxLinuxFile::ReadBlock(aBlock);
  }
  // Atomic because two threads would be in ReadBlock at once if the cache failed to merge their
  // requests.
  std::atomic<int> reads{0};
};

TEST_F(BufferManagerTest, TwoThreadsAskingForOneBlockCauseOneRead) {
  const std::string path = PathOf("Busy.nx1");
  WriteBlockFile(path, nxbs4k, 3);
  SlowFile file;
  // The object is built directly and not through Alloc, so name and manager are set by hand.
  // ReadBlock uses fiBufMgr, which must be in place before AddFile.
  file.fiName = path;
  file.fiBufMgr = &manager_;
  file.OpenFile(omReadOnly, smShared, false, false);
  FetchedBlock header;
  bool readOnly = false;
  ASSERT_EQ(manager_.AddFile(file, {}, header, readOnly), 0u);
  header.Release();
  // Forgets reads made while registering, so the count below is about block 2 alone.
  file.reads = 0;

  TnxBlockAccess access(file, nullptr, "Busy", 0);
  const uint8_t* images[2] = {nullptr, nullptr};
  std::thread threads[2];
  std::string failures[2];
  for (int i = 0; i < 2; ++i)
    threads[i] = std::thread([&, i] {
      // An exception leaving a thread would end the whole process, so its text is handed to the
      // main thread. Each thread writes its own array slot, and the slots are read after the
      // joins, so no lock is needed.
      try {
        FetchedBlock block = access.GetBlock(2, 0);
        images[i] = block.Data();
      } catch (const std::exception& error) {
        failures[i] = error.what();
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures[0] + failures[1], "");
  EXPECT_EQ(file.reads.load(), 1);
  // Compares addresses, not contents: both threads were given the same cached image.
  EXPECT_EQ(images[0], images[1]);
  EXPECT_EQ(RefCountOf(file, 2), 0);
  manager_.RemoveFile(file);
}

}  // namespace
}  // namespace storage_test
