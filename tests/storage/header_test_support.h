// Helpers of the header, stream and heap tests: table files written by testkit into a scratch
// folder and opened the way the table layer opens them (file, buffer manager, main accessor).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/nxsrFileHeaderAccess.h"
#include "testkit/table_writer.h"
#include "tests/support/opened_table_file.h"
#include "tests/support/scratch_folder_test.h"

namespace header_test {

using namespace nx::storage;

// A table file registered with its own buffer manager, with the main block accessor (ID 0);
// Result() tells the AddFile outcome.
using OpenedTable = testsupport::OpenedTableFile;

// A scratch folder per test.
class TableFileTest : public testsupport::ScratchFolderTest {
protected:
  TableFileTest() : ScratchFolderTest("nx-header") {}

  // Saves aBytes as aName and returns its path.
  std::string SaveBytes(const std::vector<uint8_t>& aBytes, const std::string& aName = "T.nx1") {
    std::string path = PathOf(aName);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(aBytes.data()), static_cast<std::streamsize>(aBytes.size()));
    return path;
  }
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
inline std::string FixturesDir() { return std::string(NX_FIXTURES_DIR); }

}  // namespace header_test
