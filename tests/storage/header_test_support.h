// Helpers of the header, stream and heap tests: table files written by testkit into a scratch
// folder and opened the way the table layer opens them (file, buffer manager, main accessor).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "storage/nxsrBufferManager.h"
#include "storage/nxsrFileHeaderAccess.h"
#include "testkit/table_writer.h"

namespace header_test {

using namespace nx::storage;

// A table file registered with its own buffer manager, with the main block accessor (ID 0).
class OpenedTable {
public:
  // Opens aPath; Result() tells the AddFile outcome (exceptions pass on).
  explicit OpenedTable(const std::string& aPath) {
    RegisterFileHeaderFormats();
    manager_ = std::make_unique<TnxBufferManager>();
    file_ = TnxBaseFile::Alloc(true, aPath, manager_.get());
    file_->OpenFile(omReadOnly, smShareRead, false, false);
    FetchedBlock block0;
    bool readOnly = false;
    result_ = manager_->AddFile(*file_, {}, block0, readOnly);
    if (result_ == 0) access_ = std::make_unique<TnxBlockAccess>(*file_, nullptr, "", 0);
  }
  ~OpenedTable() {
    access_.reset();
    if (file_->fiRegistered) manager_->RemoveFile(*file_);
    file_->CloseFile();
  }
  OpenedTable(const OpenedTable&) = delete;
  OpenedTable& operator=(const OpenedTable&) = delete;

  TnxResult Result() const { return result_; }
  TnxBaseFile& File() { return *file_; }
  TnxBufferManager& Manager() { return *manager_; }
  TnxBlockAccess& Access() { return *access_; }

private:
  std::unique_ptr<TnxBufferManager> manager_;
  std::unique_ptr<TnxBaseFile> file_;
  std::unique_ptr<TnxBlockAccess> access_;
  TnxResult result_ = 0;
};

// A scratch folder per test.
class TableFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/nx-header-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }
  std::string PathOf(const std::string& aName) const { return folder_ + "/" + aName; }

  // Saves aTable as aName and returns its path.
  std::string Save(testkit::TableWriter& aTable, const std::string& aName = "T.nx1") {
    std::string path = PathOf(aName);
    aTable.Save(path);
    return path;
  }
  std::string SaveBytes(const std::vector<uint8_t>& aBytes, const std::string& aName = "T.nx1") {
    std::string path = PathOf(aName);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(aBytes.data()), static_cast<std::streamsize>(aBytes.size()));
    return path;
  }

  std::string folder_;
};

// Runs aAction and returns the engine error code it raised (0 when it raised nothing); the
// message lands in aMessage.
inline TnxResult CodeOf(const std::function<void()>& aAction, std::string* aMessage = nullptr) {
  try {
    aAction();
  } catch (const nx::errors::EnxBaseException& e) {
    if (aMessage) *aMessage = e.Message();
    return e.ErrorCode();
  }
  return 0;
}

inline std::vector<uint8_t> Bytes(std::string_view aText) { return {aText.begin(), aText.end()}; }

// Bytes with a recognisable pattern.
inline std::vector<uint8_t> Pattern(size_t aLength, uint8_t aSeed = 1) {
  std::vector<uint8_t> v(aLength);
  for (size_t i = 0; i < aLength; ++i) v[i] = static_cast<uint8_t>(aSeed + i * 7 + (i >> 8));
  return v;
}

// The independent writer's data folders beside the checkout.
inline std::string FixturesDir() { return std::string(NX_SOURCE_DIR) + "/../shared/fixtures"; }

}  // namespace header_test
