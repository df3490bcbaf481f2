// Table files with B*-tree indexes written by testkit, opened through the buffer manager.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/indexes/nxsiIndexEngine.h"
#include "engine/indexes/nxsiKeyEngine.h"
#include "storage/nxsrBufferManager.h"
#include "storage/nxsrFileHeaderAccess.h"
#include "testkit/index_writer.h"
#include "testkit/table_writer.h"

namespace treetest {

using namespace nx::indexes;
using namespace nx::storage;

// A table file registered with its own buffer manager, with an accessor that checks no owners.
class OpenedFile {
public:
  explicit OpenedFile(const std::string& aPath) {
    RegisterFileHeaderFormats();
    manager_ = std::make_unique<TnxBufferManager>();
    file_ = TnxBaseFile::Alloc(true, aPath, manager_.get());
    file_->OpenFile(omReadOnly, smShareRead, false, false);
    FetchedBlock block0;
    bool readOnly = false;
    const TnxResult r = manager_->AddFile(*file_, {}, block0, readOnly);
    EXPECT_EQ(r, 0u);
    access_ = std::make_unique<TnxBlockAccess>(*file_, nullptr, "", 0);
  }
  ~OpenedFile() {
    access_.reset();
    if (file_->fiRegistered) manager_->RemoveFile(*file_);
    file_->CloseFile();
  }
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;
  TnxBlockAccess& Access() { return *access_; }

private:
  std::unique_ptr<TnxBufferManager> manager_;
  std::unique_ptr<TnxBaseFile> file_;
  std::unique_ptr<TnxBlockAccess> access_;
};

class ScratchFolder : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/nx-index-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }
  std::string Save(testkit::TableWriter& aTable, const std::string& aName = "T.nx1") {
    const std::string path = folder_ + "/" + aName;
    aTable.Save(path);
    return path;
  }
  std::string folder_;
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
