// Table files with B*-tree indexes written by testkit, opened through the buffer manager.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/indexes/nxsiIndexEngine.h"
#include "engine/indexes/nxsiKeyEngine.h"
#include "engine/storage/nxsrFileHeaderAccess.h"
#include "testkit/index_writer.h"
#include "testkit/table_writer.h"
#include "tests/support/opened_table_file.h"
#include "tests/support/scratch_folder_test.h"

namespace treetest {

using namespace nx::indexes;
using namespace nx::storage;

// A table file opened read-only (see testsupport::OpenedTableFile); a file the buffer manager
// does not accept fails the test.
class OpenedFile : public testsupport::OpenedTableFile {
public:
  explicit OpenedFile(const std::string& aPath) : OpenedTableFile(aPath) { EXPECT_EQ(Result(), 0u); }
};

// A scratch folder per test.
class ScratchFolder : public testsupport::ScratchFolderTest {
protected:
  ScratchFolder() : ScratchFolderTest("nx-index") {}
};

// The index header block named by the file's "Indices" header section.
inline uint32_t HeaderBlockFromSection(TnxBlockAccess& aFile, const char* aName = "Indices") {
  std::unique_ptr<TnxBaseFileHeaderAccess> view = HeaderAccess(aFile);
  const uint16_t offset = view->RegisterHeaderSection(aName, 4);
  uint32_t block = 0;
  std::memcpy(&block, view->Header() + offset, 4);
  return block;
}

// Sorts entries in index order: key order by aEngine, then reference (duplicates).
inline void SortEntries(const TnxBaseKeyEngine& aEngine, std::vector<testkit::IndexEntry>& aEntries) {
  std::stable_sort(aEntries.begin(), aEntries.end(), [&](const auto& a, const auto& b) {
    const int c = aEngine.CompareKey(a.key.data(), b.key.data());
    if (c != 0) return c < 0;
    return static_cast<int64_t>(a.ref) < static_cast<int64_t>(b.ref);
  });
}

inline TnxIndexSetup SetupFor(TnxBlockAccess& aFile, uint32_t aHeaderBlock, int32_t aNumber,
                              nx::structure::TnxIndexDups aDups) {
  TnxIndexSetup s;
  s.IndexNumber = aNumber;
  s.IndexName = "Index" + std::to_string(aNumber);
  s.Dups = aDups;
  s.File = &aFile;
  s.HeaderBlock = aHeaderBlock;
  return s;
}

struct Visit {
  std::vector<uint8_t> key;
  uint64_t ref;
  bool operator==(const Visit&) const = default;
};

inline std::vector<Visit> WalkForward(TnxBaseIndexEngine& aIndex) {
  std::vector<Visit> out;
  auto path = aIndex.CreateIndexPath();
  while (aIndex.NextKey(*path)) out.push_back({path->Key, path->RefNr});
  EXPECT_TRUE(path->IsEof());
  return out;
}

inline std::vector<Visit> WalkBackward(TnxBaseIndexEngine& aIndex) {
  std::vector<Visit> out;
  auto path = aIndex.CreateIndexPath();
  path->SetToEof();
  while (aIndex.PrevKey(*path)) out.push_back({path->Key, path->RefNr});
  EXPECT_TRUE(path->IsBof());
  return out;
}

inline std::vector<Visit> Expected(const std::vector<testkit::IndexEntry>& aEntries, size_t aKeyLength) {
  std::vector<Visit> out;
  for (const auto& e : aEntries) {
    std::vector<uint8_t> key = e.key;
    if (key.empty())
      for (int i = 0; i < 8; ++i) key.push_back(static_cast<uint8_t>(e.ref >> (8 * i)));
    key.resize(aKeyLength, 0);
    out.push_back({key, e.ref});
  }
  return out;
}

}  // namespace treetest
