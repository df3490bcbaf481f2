// Helpers of the BLOB engine tests: table files written by testkit into a scratch folder (or
// fixture files read in place), opened read-only the way the table layer opens them, with the
// BLOB descriptors the engines are created from.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/structure/nxsdStorageDescriptors.h"
#include "engine/storage/nxsrBlobEngine.h"
#include "engine/storage/nxsrBufferManager.h"
#include "engine/storage/nxsrFileHeaderAccess.h"
#include "testkit/table_writer.h"
#include "tests/support/scratch_folder_test.h"

namespace blob_test {

using namespace nx::storage;

// The files of one table opened read-only with one buffer manager: the main file and any
// further files, with one accessor each (further files carry their file number as owner).
class OpenedFiles {
public:
  explicit OpenedFiles(const std::vector<std::string>& aPaths) {
    RegisterFileHeaderFormats();
    manager_ = std::make_unique<TnxBufferManager>();
    for (const auto& path : aPaths) {
      auto file = TnxBaseFile::Alloc(true, path, manager_.get());
      file->OpenFile(omReadOnly, smShareRead, false, false);
      FetchedBlock block0;
      bool readOnly = false;
      if (manager_->AddFile(*file, {}, block0, readOnly) != 0) throw std::runtime_error("table file not accepted");
      files_.push_back(std::move(file));
    }
    for (size_t i = 0; i < files_.size(); ++i) {
      accesses_.push_back(std::make_unique<TnxBlockAccess>(*files_[i], i ? accesses_[0].get() : nullptr, "T", 0));
      list_.push_back(accesses_.back().get());
    }
  }
  ~OpenedFiles() {
    accesses_.clear();
    for (auto& file : files_) {
      if (file->fiRegistered) manager_->RemoveFile(*file);
      file->CloseFile();
    }
  }
  OpenedFiles(const OpenedFiles&) = delete;
  OpenedFiles& operator=(const OpenedFiles&) = delete;

  const TnxBlockAccessList& List() const { return list_; }
  TnxBlockAccess& Access(size_t aIndex = 0) { return *accesses_[aIndex]; }

private:
  std::unique_ptr<TnxBufferManager> manager_;
  std::vector<std::unique_ptr<TnxBaseFile>> files_;
  std::vector<std::unique_ptr<TnxBlockAccess>> accesses_;
  TnxBlockAccessList list_;
};

// A heap BLOB descriptor with its heap and block heap descriptors.
inline std::unique_ptr<nx::structure::TnxHeapBlobDescriptor> HeapBlobDescriptor(int32_t aBlobId, int32_t aHeapId,
                                                                                 int32_t aFileNumber = 0) {
  auto blob = std::make_unique<nx::structure::TnxHeapBlobDescriptor>();
  blob->SetID(aBlobId);
  blob->bbdFileNumber = aFileNumber;
  blob->hbdHeapDescriptor = std::make_unique<nx::structure::TnxBaseHeapDescriptor>(blob.get());
  blob->hbdHeapDescriptor->SetID(aHeapId);
  blob->hbdHeapDescriptor->bhdBlockHeapDescriptor =
      std::make_unique<nx::structure::TnxBaseBlockHeapDescriptor>(blob->hbdHeapDescriptor.get());
  return blob;
}

inline std::unique_ptr<nx::structure::TnxBaseBlobDescriptor> SimpleBlobDescriptor(int32_t aBlobId,
                                                                                   int32_t aFileNumber = 0) {
  auto blob = std::make_unique<nx::structure::TnxBaseBlobDescriptor>();
  blob->SetID(aBlobId);
  blob->bbdFileNumber = aFileNumber;
  blob->bbdBlobEngine = "nx1xSimple";
  return blob;
}

// The bytes of a whole read, or of [aOffset, aOffset + aLen).
struct ReadResult {
  TnxResult result = 0;
  std::vector<uint8_t> bytes;
};
inline ReadResult ReadRange(TnxBaseBlobEngine& aEngine, int64_t aBlobNr, uint32_t aOffset, uint32_t aLen,
                            const TnxBlobLinkRead& aLink = {}) {
  nx::structure::TnxMemoryOutputStream out;
  ReadResult r;
  r.result = aEngine.Read(aBlobNr, aOffset, aLen, aLink, out);
  r.bytes = out.TakeBytes();
  return r;
}

// Deterministic bytes that differ at every position of a long run.
inline std::vector<uint8_t> Pattern(size_t aSize, uint32_t aSeed) {
  std::vector<uint8_t> bytes(aSize);
  uint32_t x = aSeed * 2654435761u + 1;
  for (size_t i = 0; i < aSize; ++i) {
    x = x * 1103515245u + 12345u;
    bytes[i] = static_cast<uint8_t>((x >> 16) ^ (i >> 8));
  }
  return bytes;
}

inline std::vector<uint8_t> Slice(const std::vector<uint8_t>& aData, uint64_t aOffset, uint64_t aLen) {
  if (aOffset >= aData.size()) return {};
  const uint64_t end = std::min<uint64_t>(aData.size(), aOffset + aLen);
  return {aData.begin() + static_cast<std::ptrdiff_t>(aOffset), aData.begin() + static_cast<std::ptrdiff_t>(end)};
}

inline std::vector<uint8_t> Bytes(std::string_view aText) { return {aText.begin(), aText.end()}; }

// Runs aCall and returns the code of the engine exception it raises (0 when none), keeping the
// message in aMessage.
template <class TCall>
TnxResult RaisedCode(TCall aCall, std::string* aMessage = nullptr) {
  try {
    aCall();
  } catch (const nx::errors::EnxBaseException& error) {
    if (aMessage) *aMessage = error.ErrorString();
    return error.ErrorCode();
  }
  return 0;
}

// A scratch folder per test.
class BlobFileTest : public testsupport::ScratchFolderTest {
protected:
  BlobFileTest() : ScratchFolderTest("nx-blobs") {}

  // Writes aBytes as the file aRelative below the folder, creating its folders.
  void WriteFile(const std::string& aRelative, const std::vector<uint8_t>& aBytes) {
    const std::filesystem::path path = std::filesystem::path(folder_) / aRelative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(aBytes.data()), static_cast<std::streamsize>(aBytes.size()));
  }
};

}  // namespace blob_test
