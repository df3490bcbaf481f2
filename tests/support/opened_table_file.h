// A table file opened read-only the way the table layer opens one: the file, a buffer manager of
// its own and the main block accessor (owner 0, no parent). For tests that read table files
// written by testkit or taken from a fixture folder in place.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "engine/storage/nxsrBufferManager.h"
#include "engine/storage/nxsrFileHeaderAccess.h"

namespace testsupport {

class OpenedTableFile {
public:
  // Registers the header formats and opens aPath read-only, shared for reading, adding it to the
  // object's own buffer manager with the candidate passwords aPasswords. Result() keeps the AddFile outcome; the accessor exists only when
  // that is 0. The engine's exceptions (a missing file, an unknown header) pass on.
  explicit OpenedTableFile(const std::string& aPath, const nx::storage::TnxUnicodeStrings& aPasswords = {}) {
    nx::storage::RegisterFileHeaderFormats();
    manager_ = std::make_unique<nx::storage::TnxBufferManager>();
    file_ = nx::storage::TnxBaseFile::Alloc(true, aPath, manager_.get());
    file_->OpenFile(nx::storage::omReadOnly, nx::storage::smShareRead, false, false);
    nx::storage::FetchedBlock block0;
    bool readOnly = false;
    result_ = manager_->AddFile(*file_, aPasswords, block0, readOnly);
    if (result_ == 0) access_ = std::make_unique<nx::storage::TnxBlockAccess>(*file_, nullptr, "", 0);
  }
  // Drops the accessor, takes the file out of the buffer manager and closes it.
  ~OpenedTableFile() {
    access_.reset();
    if (file_->fiRegistered) manager_->RemoveFile(*file_);
    file_->CloseFile();
  }
  OpenedTableFile(const OpenedTableFile&) = delete;
  OpenedTableFile& operator=(const OpenedTableFile&) = delete;

  nx::errors::TnxResult Result() const { return result_; }
  nx::storage::TnxBaseFile& File() { return *file_; }
  nx::storage::TnxBufferManager& Manager() { return *manager_; }
  // The main block accessor, valid while the object lives; raises std::runtime_error when the
  // buffer manager did not accept the file.
  nx::storage::TnxBlockAccess& Access() {
    if (!access_) throw std::runtime_error("table file not accepted");
    return *access_;
  }

private:
  std::unique_ptr<nx::storage::TnxBufferManager> manager_;
  std::unique_ptr<nx::storage::TnxBaseFile> file_;
  std::unique_ptr<nx::storage::TnxBlockAccess> access_;
  nx::errors::TnxResult result_ = 0;
};

}  // namespace testsupport
