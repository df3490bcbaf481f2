// A test fixture with a scratch folder of its own: created before each test, removed with all
// it holds after it. Table files written by testkit are saved into it by name.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "testkit/table_writer.h"

namespace testsupport {

class ScratchFolderTest : public ::testing::Test {
protected:
  // aPrefix names the folder: "/tmp/<aPrefix>-XXXXXX".
  explicit ScratchFolderTest(std::string aPrefix) : prefix_(std::move(aPrefix)) {}

  void SetUp() override {
    std::string pattern = "/tmp/" + prefix_ + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    folder_ = name.data();
  }
  // Removes the folder with all it holds, also after a test took away the owner's rights on it.
  void TearDown() override {
    std::error_code error;
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, error);
    std::filesystem::remove_all(folder_, error);
  }

  // The path of aName inside the folder.
  std::string PathOf(const std::string& aName) const { return folder_ + "/" + aName; }

  // Saves aTable as aName in the folder and returns its path.
  std::string Save(testkit::TableWriter& aTable, const std::string& aName = "T.nx1") {
    std::string path = PathOf(aName);
    aTable.Save(path);
    return path;
  }

  std::string folder_;

private:
  std::string prefix_;
};

}  // namespace testsupport
