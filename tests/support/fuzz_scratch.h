// The scratch file of a fuzz target: every input is written to one temporary file before the
// engine opens it, so that damaged files reach the engine through the real file layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace testsupport {

class FuzzScratchFile {
public:
  // Creates an empty file "/tmp/<aName>-XXXXXX"; aborts when it cannot (a fuzz target has no
  // other way to fail). The file is removed when the object goes.
  explicit FuzzScratchFile(const std::string& aName);
  ~FuzzScratchFile();
  FuzzScratchFile(const FuzzScratchFile&) = delete;
  FuzzScratchFile& operator=(const FuzzScratchFile&) = delete;

  const std::string& Path() const { return path_; }

  // Replaces the file's contents with the aSize bytes at aData (aData may be null when aSize is
  // 0); aborts on a failed write.
  void Write(const uint8_t* aData, size_t aSize) const;

private:
  std::string path_;
};

}  // namespace testsupport
