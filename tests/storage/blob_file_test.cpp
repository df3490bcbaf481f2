// File BLOBs: stored Windows names expanded and resolved in the table's folder, the external
// file's length and bytes, and names that cannot be reached on this system.
#include <gtest/gtest.h>

#include "blob_test_support.h"
#include "engine/storage/nxsrBlobExternalFile.h"
#include "testkit/blob_writer.h"

namespace blob_test {
namespace {

// Checks how the file name stored in a BLOB turns into bytes, from the name rules up to the
// engine. The first two tests call the name functions directly: one expands a stored name to a
// full Windows name, the other gives the local path, or an empty string when the name cannot be
// reached. The last test writes a table whose BLOBs hold such names, opens it and reads the
// external files through the blob engine, where unreachable and missing files must give the same
// error.
TEST(BlobFileNames, ExpandedTheWayTheWriterExpandsThem) {
  const struct {
    const char* stored;
    const char* expanded;
  } cases[] = {
      {"C:data\\x.bin", "C:\\data\\x.bin"},
      {"d:\\data\\x.bin", "d:\\data\\x.bin"},
      {"Z:", "Z:\\"},
      {"\\\\server\\share\\x.bin", "\\\\server\\share\\x.bin"},
      {"pics\\a.png", "/data/tables/pics\\a.png"},
      {"1:x", "/data/tables/1:x"},
  };
  // A drive without a backslash gets one, and "Z:" becomes "Z:\". Relative names are put behind
  // the folder with their backslashes kept. "1:x" counts as relative because a digit is not a
  // drive letter.
  for (const auto& c : cases) EXPECT_EQ(ExpandBlobFileName(c.stored, "/data/tables/"), c.expanded) << c.stored;
}

TEST(BlobFileNames, LocalPathsOnlyInsideTheTablesFolder) {
  const struct {
    const char* stored;
    const char* local;
  } cases[] = {
      {"a.bin", "/t/a.bin"},
      {"pics\\sub\\a.png", "/t/pics/sub/a.png"},
      {".\\pics//a.png", "/t/pics/a.png"},
      {"\\pics\\a.png", "/t/pics/a.png"},
      {"C:data\\x.bin", ""},
      {"c:\\x.bin", ""},
      {"\\\\server\\share\\x.bin", ""},
      {"..\\secret", ""},
      {"pics\\..\\..\\secret", ""},
      {"", ""},
      {"\\", ""},
  };
  // A leading backslash starts at the table's folder, and "." and doubled separators drop out. In
  // the longer ".." case the first step cancels "pics" and the second would leave "/t/", so the
  // result is empty.
  for (const auto& c : cases) EXPECT_EQ(LocalBlobFilePath(c.stored, "/t/"), c.local) << c.stored;
}

class FileBlobTest : public BlobFileTest {};

TEST_F(FileBlobTest, ExternalFilesThroughTheSegmentedEngine) {
  // The table lies in "tables/"; a file beside that folder exists but must not be reached.
  const auto content = Pattern(70000, 4);
  WriteFile("tables/media/Clip One.bin", content);
  WriteFile("tables/empty.bin", {});
  WriteFile("outside.bin", content);
  testkit::TableWriter table;
  testkit::SegmentedBlobWriter blobs(table, 7);
  const int64_t ansi = blobs.AddFile("media\\Clip One.bin");
  const int64_t wide = blobs.AddFileWide(u"MEDIA\\clip one.BIN");  // names ignore letter case
  const int64_t empty = blobs.AddFile("empty.bin");
  const int64_t missing = blobs.AddFile("media\\nothing.bin");
  const int64_t drive = blobs.AddFile("C:media\\Clip One.bin");
  const int64_t share = blobs.AddFileWide(u"\\\\host\\media\\Clip One.bin");
  const int64_t escape = blobs.AddFile("..\\outside.bin");
  blobs.Finish();
  // Saving the table under "tables/" makes that the folder against which the stored names are
  // resolved.
  OpenedFiles files({Save(table, "tables/T.nx1")});
  auto descriptor = HeapBlobDescriptor(6, 7);
  auto engine = TnxBaseBlobEngine::CreateEngine(descriptor.get(), files.List());

  std::string name;
  // IsFileBlob gives the name exactly as stored, neither expanded nor matched to the disk, even
  // for a drive path that cannot be opened.
  ASSERT_TRUE(engine->IsFileBlob(wide, name));
  EXPECT_EQ(name, "MEDIA\\clip one.BIN");
  ASSERT_TRUE(engine->IsFileBlob(drive, name));
  EXPECT_EQ(name, "C:media\\Clip One.bin");

  for (int64_t number : {ansi, wide}) {
    uint32_t length = 0;
    EXPECT_EQ(engine->GetBlobLength(number, {}, length), 0u);
    EXPECT_EQ(length, content.size());
    EXPECT_EQ(ReadRange(*engine, number, 0, 0xFFFFFFFF).bytes, content);
    EXPECT_EQ(ReadRange(*engine, number, 65536, 10).bytes, Slice(content, 65536, 10));
    // Only 10 of the 100 bytes asked for remain after offset 69990. A read that starts right at
    // the end, at 70000, gives none.
    EXPECT_EQ(ReadRange(*engine, number, 69990, 100).bytes, Slice(content, 69990, 100));  // short near the end
    EXPECT_TRUE(ReadRange(*engine, number, 70000, 100).bytes.empty());
  }
  // Starts at 5 so that the zero below must have been written by the call.
  uint32_t length = 5;
  EXPECT_EQ(engine->GetBlobLength(empty, {}, length), 0u);
  EXPECT_EQ(length, 0u);
  for (int64_t number : {missing, drive, share, escape}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(engine->GetBlobLength(number, {}, length), 0x3C50u);
    EXPECT_EQ(length, 0u);
    const auto got = ReadRange(*engine, number, 0, 10);
    EXPECT_EQ(got.result, 0x3C50u);
    EXPECT_TRUE(got.bytes.empty());
  }
}

}  // namespace
}  // namespace blob_test
