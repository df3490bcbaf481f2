// Share modes hold between processes: a handle in one process decides what another may open.
#include <sys/wait.h>
#include <unistd.h>

#include "block_file_fixture.h"

namespace storage_test {
namespace {

using nx::errors::EnxBaseException;

// Runs aOpen in a child process while this process keeps its handle; returns the error code
// the child saw (0 = opened).
template <typename Open>
int CodeInChild(Open aOpen) {
  const pid_t child = fork();
  if (child == 0) {
    int code = 0;
    try {
      aOpen();
    } catch (const EnxBaseException& error) {
      code = error.ErrorCode() == 0x2405 ? 1 : 2;
    } catch (...) {
      code = 3;
    }
    _exit(code);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class FileShareProcessTest : public ScratchFolderTest {};

TEST_F(FileShareProcessTest, ExclusiveHandleOfOneProcessShutsOutAnother) {
  const std::string path = PathOf("Shared.nx1");
  WriteBlockFile(path, nxbs4k, 2);
  auto openIn = [&](TnxOpenMode aMode, TnxShareMode aShare) {
    return [=] { TnxBaseFile::Alloc(true, path, nullptr)->OpenFile(aMode, aShare, false, false); };
  };
  {
    auto mine = TnxBaseFile::Alloc(true, path, nullptr);
    mine->OpenFile(omReadWrite, smExclusive, false, false);
    EXPECT_EQ(CodeInChild(openIn(omReadOnly, smShared)), 1);
    EXPECT_EQ(CodeInChild(openIn(omReadOnly, smShareRead)), 1);
  }
  {
    auto mine = TnxBaseFile::Alloc(true, path, nullptr);
    mine->OpenFile(omReadOnly, smShareRead, false, false);
    EXPECT_EQ(CodeInChild(openIn(omReadOnly, smShareRead)), 0);
    EXPECT_EQ(CodeInChild(openIn(omReadWrite, smShared)), 1);
    EXPECT_EQ(CodeInChild(openIn(omReadWrite, smExclusive)), 1);
  }
  // With every handle of this process closed, the other process may open it exclusively.
  EXPECT_EQ(CodeInChild(openIn(omReadWrite, smExclusive)), 0);
}

TEST_F(FileShareProcessTest, ChildsExclusiveHandleShutsOutThisProcess) {
  const std::string path = PathOf("Held.nx1");
  WriteBlockFile(path, nxbs4k, 2);
  int opened[2], release[2];
  ASSERT_EQ(pipe(opened), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  if (child == 0) {
    char signal = 'n';
    // The handle stays open until this process is told to go.
    auto held = TnxBaseFile::Alloc(true, path, nullptr);
    try {
      held->OpenFile(omReadWrite, smExclusive, false, false);
      signal = 'y';
    } catch (...) {
    }
    (void)!write(opened[1], &signal, 1);
    (void)!read(release[0], &signal, 1);
    _exit(0);
  }
  char signal = 0;
  ASSERT_EQ(read(opened[0], &signal, 1), 1);
  EXPECT_EQ(signal, 'y');
  auto file = TnxBaseFile::Alloc(true, path, nullptr);
  try {
    file->OpenFile(omReadOnly, smShared, false, false);
    ADD_FAILURE() << "opened while another process holds the file exclusively";
  } catch (const EnxBaseException& error) {
    EXPECT_EQ(error.ErrorCode(), 0x2405u);
  }
  ASSERT_EQ(write(release[1], "g", 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_NO_THROW(file->OpenFile(omReadOnly, smShared, false, false));
  for (int fd : {opened[0], opened[1], release[0], release[1]}) close(fd);
}

}  // namespace
}  // namespace storage_test
