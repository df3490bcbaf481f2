// Opening table files: open and share modes, the read-only attribute, the on-disk spelling of
// names, positional reads and the texts of their failures.
#include <sys/stat.h>

#include <filesystem>

#include "block_file_fixture.h"
#include "platform/file.h"
#include "platform/system_info.h"

namespace storage_test {
namespace {

using nx::errors::EnxBaseException;

class FileOpenTest : public ScratchFolderTest {
protected:
  std::unique_ptr<TnxBaseFile> Open(const std::string& aPath, TnxOpenMode aMode, TnxShareMode aShare) {
    auto file = TnxBaseFile::Alloc(true, aPath, nullptr);
    file->OpenFile(aMode, aShare, false, false);
    return file;
  }
  // The code and text of the engine error that aAction raises (code 0 when none).
  template <typename Action>
  static std::pair<nx::errors::TnxResult, std::string> ErrorOf(Action aAction) {
    try {
      aAction();
    } catch (const EnxBaseException& error) {
      return {error.ErrorCode(), error.ErrorString()};
    }
    return {0, {}};
  }
};

struct ShareCase {
  TnxOpenMode firstMode;
  TnxShareMode firstShare;
  TnxOpenMode secondMode;
  TnxShareMode secondShare;
  bool secondOpens;
};

TEST_F(FileOpenTest, SecondHandleFollowsTheShareModesOfBoth) {
  const ShareCase cases[] = {
      {omReadWrite, smExclusive, omReadOnly, smShared, false},
      {omReadOnly, smShared, omReadOnly, smExclusive, false},
      {omReadOnly, smShareRead, omReadOnly, smShareRead, true},
      {omReadOnly, smShareRead, omReadWrite, smShared, false},   // the first denies writers
      {omReadWrite, smShared, omReadOnly, smShareRead, false},   // the second denies the writer
      {omReadWrite, smShared, omReadWrite, smShared, true},
      {omReadOnly, smShared, omReadWrite, smShared, true},
      {omReadWrite, smShareRead, omReadOnly, smShared, true},
      {omReadWrite, smShareRead, omReadWrite, smShared, false},
  };
  const std::string path = PathOf("Orders.nx1");
  WriteBlockFile(path, nxbs4k, 2);
  for (const ShareCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.firstMode) << "/" << int(c.firstShare) << " then "
                                      << int(c.secondMode) << "/" << int(c.secondShare));
    auto first = Open(path, c.firstMode, c.firstShare);
    auto second = TnxBaseFile::Alloc(true, path, nullptr);
    const auto [code, text] = ErrorOf([&] { second->OpenFile(c.secondMode, c.secondShare, false, false); });
    if (c.secondOpens) {
      EXPECT_EQ(code, 0u) << text;
      EXPECT_TRUE(second->FileIsOpen());
    } else {
      EXPECT_EQ(code, 0x2405u);
      EXPECT_EQ(text, "INTERNAL: File could not be opened [" + path + ", error 16, Device or resource busy]");
      EXPECT_FALSE(second->FileIsOpen());
      EXPECT_EQ(static_cast<TnxLinuxFile&>(*second).dfiOpenError, 16);
      // Once the first handle is closed, the same open succeeds.
      first->CloseFile();
      EXPECT_NO_THROW(second->OpenFile(c.secondMode, c.secondShare, false, false));
    }
  }
}

TEST_F(FileOpenTest, OpenFailureNamesFileAndSystemError) {
  const std::string path = PathOf("missing.nx1");
  auto file = TnxBaseFile::Alloc(true, path, nullptr);
  const auto [code, text] = ErrorOf([&] { file->OpenFile(omReadOnly, smShared, false, false); });
  EXPECT_EQ(code, 0x2405u);
  EXPECT_EQ(text, "INTERNAL: File could not be opened [" + path + ", error 2, No such file or directory]");
  EXPECT_FALSE(file->FileIsOpen());
  // Closing after a failed open only forgets the error.
  file->CloseFile();
  EXPECT_EQ(static_cast<TnxLinuxFile&>(*file).dfiOpenError, 0);
}

TEST_F(FileOpenTest, ReadOnlyFileOpensForReadingWithoutError) {
  const std::string path = PathOf("Fixed.nx1");
  WriteBlockFile(path, nxbs4k, 2);
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  auto file = Open(path, omReadWrite, smExclusive);
  EXPECT_EQ(file->fiOpenMode, omReadOnly);
  EXPECT_EQ(file->fiShareMode, smExclusive);
  uint8_t byte = 1;
  EXPECT_EQ(ErrorOf([&] { file->WriteFileExactAt(0, 1, &byte); }).first, 0x2402u);

  // A writable file keeps the mode asked for.
  const std::string writable = PathOf("Open.nx1");
  WriteBlockFile(writable, nxbs4k, 2);
  EXPECT_EQ(Open(writable, omReadWrite, smExclusive)->fiOpenMode, omReadWrite);
}

TEST_F(FileOpenTest, NameTakesItsOnDiskSpelling) {
  std::filesystem::create_directories(PathOf("Data/Sub"));
  WriteBlockFile(PathOf("Data/Sub/Customers.NX1"), nxbs4k, 1);
  WriteBlockFile(PathOf("Data/Sub/orders.nx1"), nxbs4k, 1);
  WriteBlockFile(PathOf("Data/Sub/Orders.nx1"), nxbs4k, 1);
  WriteBlockFile(PathOf("Data/Sub/ÄRGER.nx1"), nxbs4k, 1);
  const std::pair<std::string, std::string> cases[] = {
      {"data/sub/customers.nx1", "Data/Sub/Customers.NX1"},
      {"DATA/SUB/CUSTOMERS.nx1", "Data/Sub/Customers.NX1"},
      {"Data/Sub/orders.nx1", "Data/Sub/orders.nx1"},        // the exact name wins
      {"data/sub/ORDERS.NX1", "Data/Sub/Orders.nx1"},        // of two candidates, the first in order
      {"data/sub/ärger.NX1", "Data/Sub/ÄRGER.nx1"},          // letters beyond ASCII
      {"data/./sub/../sub/Customers.nx1", "Data/Sub/Customers.NX1"},
  };
  for (const auto& [asked, onDisk] : cases) {
    SCOPED_TRACE(asked);
    auto file = Open(PathOf(asked), omReadOnly, smShared);
    EXPECT_EQ(file->FileName(), PathOf(onDisk));
  }
  // A name that is a link is opened through it and marked as such.
  std::filesystem::create_symlink("Customers.NX1", PathOf("Data/Sub/Link.nx1"));
  EXPECT_TRUE(Open(PathOf("data/sub/link.nx1"), omReadOnly, smShared)->fiIsLink);
  EXPECT_FALSE(Open(PathOf("data/sub/customers.nx1"), omReadOnly, smShared)->fiIsLink);
  // A component that cannot be found leaves the rest as given.
  EXPECT_EQ(nx::platform::OnDiskSpelling(PathOf("data/Nowhere/x.NX1")), PathOf("Data/Nowhere/x.NX1"));
}

TEST_F(FileOpenTest, RelativeNamesAreExpandedAgainstTheWorkingFolder) {
  const std::string cwd = std::filesystem::current_path();
  ASSERT_EQ(chdir(folder_.c_str()), 0);
  WriteBlockFile(PathOf("Rel.nx1"), nxbs4k, 1);
  auto file = TnxBaseFile::Alloc(true, "rel.NX1", nullptr);
  EXPECT_EQ(file->fiPath, folder_ + "/");
  file->OpenFile(omReadOnly, smShared, false, false);
  EXPECT_EQ(file->FileName(), PathOf("Rel.nx1"));
  ASSERT_EQ(chdir(cwd.c_str()), 0);
}

TEST_F(FileOpenTest, PositionalReadsAndTheirFailures) {
  const std::string path = PathOf("Short.nx1");
  WriteBlockFile(path, nxbs4k, 2);
  WriteAt(path, 8192, std::vector<uint8_t>(904, 0xAB));  // a torn third block
  auto file = Open(path, omReadOnly, smShared);
  EXPECT_EQ(file->FileSize(), 8192 + 904);
  EXPECT_EQ(file->PhysicalBlockCount(), 2u);

  std::vector<uint8_t> buffer(4096);
  EXPECT_EQ(file->ReadFileAt(8192, 4096, buffer.data()), 904u);
  EXPECT_EQ(buffer[903], 0xAB);
  file->ReadFileExactAt(4096, 4096, buffer.data());
  EXPECT_EQ(buffer, MakeDataBlock(nxbs4k, 1, 1));

  const auto [shortCode, shortText] = ErrorOf([&] { file->ReadFileExactAt(8192, 4096, buffer.data()); });
  EXPECT_EQ(shortCode, 0x2401u);
  EXPECT_EQ(shortText, "INTERNAL: Could not read exact number of bytes from file [" + path + ", 4096 bytes]");

  file->CloseFile();
  EXPECT_FALSE(file->FileIsOpen());
  const auto [readCode, readText] = ErrorOf([&] { file->ReadFileAt(0, 16, buffer.data()); });
  EXPECT_EQ(readCode, 0x2401u);
  EXPECT_EQ(readText, "INTERNAL: Error when reading from file [" + path + ", error 9, Bad file descriptor]");
  const auto [sizeCode, sizeText] = ErrorOf([&] { file->FileSize(); });
  EXPECT_EQ(sizeCode, 0x2401u);
  EXPECT_EQ(sizeText,
            "INTERNAL: Error when seeking to position in file [" + path + ", offset 0, error 9, Bad file descriptor]");
}

// A file class whose volume reports a chosen file system.
class FileOnVolume : public TnxLinuxFile {
public:
  explicit FileOnVolume(std::string aFileSystem) : fileSystem_(std::move(aFileSystem)) {}
  int64_t CalcMaxFileSize() override { return MaxFileSizeOfFileSystem(fileSystem_); }

private:
  std::string fileSystem_;
};

TEST_F(FileOpenTest, MaxBlocksFollowTheFileSystem) {
  struct Case {
    const char* fileSystem;
    TnxBlockSize blockSize;
    uint32_t maxBlocks;
  };
  const Case cases[] = {
      {"ext4", nxbs4k, 0xFFFFFFFFu},  // 2^63 bytes: more blocks than a block number can count
      {"vfat", nxbs4k, 0xFFFFFu},     // 0xFFFFFFFE >> 12
      {"vfat", nxbs64k, 0xFFFFu},
      {"iso9660", nxbs4k, 0},
      {"", nxbs8k, 0},                // unknown or not asked: no growth
      {"minix", nxbs4k, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileSystem);
    FileOnVolume file(c.fileSystem);
    file.fiBlockSize = c.blockSize;
    file.UpdateMaxBlocks();
    EXPECT_EQ(file.fiMaxBlocks, c.maxBlocks);
  }
  // The system answers for real folders, and a folder that does not exist has no file system.
  EXPECT_NE(nx::platform::FileSystemName(folder_), "");
  EXPECT_EQ(nx::platform::FileSystemName(PathOf("no/such/folder")), "");
  auto file = TnxBaseFile::Alloc(true, PathOf("no/such/folder/x.nx1"), nullptr);
  EXPECT_EQ(file->CalcMaxFileSize(), 0);

  // A file on a volume that cannot grow it still reads normally.
  TnxBufferManager manager;
  FileOnVolume unknown("");
  unknown.fiName = PathOf("Unknown.nx1");
  unknown.fiBufMgr = &manager;
  WriteBlockFile(unknown.fiName, nxbs4k, 3);
  unknown.OpenFile(omReadOnly, smShared, false, false);
  FetchedBlock header;
  bool readOnly = false;
  ASSERT_EQ(manager.AddFile(unknown, {}, header, readOnly), 0u);
  unknown.UpdateMaxBlocks();
  EXPECT_EQ(unknown.fiMaxBlocks, 0u);
  TnxBlockAccess access(unknown, nullptr, "Unknown", 0);
  EXPECT_EQ(access.GetBlock(2, 0).Data()[16], MakeDataBlock(nxbs4k, 2, 2)[16]);
}

}  // namespace
}  // namespace storage_test
