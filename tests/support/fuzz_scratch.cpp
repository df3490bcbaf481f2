/*
 * Keeps one uniquely named file under /tmp for the object's lifetime and refills it by path for
 * each input.
 */
#include "tests/support/fuzz_scratch.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace testsupport {

FuzzScratchFile::FuzzScratchFile(const std::string& aName) {
  const std::string pattern = "/tmp/" + aName + "-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  // mkstemp replaces the X's in place, so it needs a writable, null-terminated buffer.
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) std::abort();
  close(fd);
  path_ = name.data();
}

FuzzScratchFile::~FuzzScratchFile() { unlink(path_.c_str()); }

void FuzzScratchFile::Write(const uint8_t* aData, size_t aSize) const {
  FILE* out = std::fopen(path_.c_str(), "wb");
  if (!out) std::abort();
  // Opening with "wb" has already emptied the file, so zero bytes need no write.
  if (aSize && std::fwrite(aData, 1, aSize, out) != aSize) std::abort();
  std::fclose(out);
}

}  // namespace testsupport
