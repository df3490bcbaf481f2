// Operating-system files for the engine: one open file descriptor with positional reads and
// writes, plus the name services the table files need (full paths, on-disk spelling).
//
// Sharing between handles (also across processes) follows the engine's share modes: every
// handle announces what it does (read, write) and what it denies others (read, write) by
// shared open-file-description locks on marker bytes far past the end of the file, then checks
// that no other handle holds a conflicting marker. An exclusive open therefore fails while
// another handle exists, and a read-shared open fails while another handle writes. Two opens
// racing each other may both fail; they never both succeed against each other's denial.
//
// Failures are reported as errno values (0 = success); raising the engine's errors is the
// caller's job. Nothing here throws except std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nx::platform {

enum class FileAccess { read, write, readWrite };

// What other handles may do while this one is open.
enum class FileSharing { none, read, readWrite };

// errno value returned for a conflict with another handle's share mode.
inline constexpr int kSharingViolation = 16;  // EBUSY

// The system's text for an errno value ("No such file or directory").
std::string OsErrorText(int aError);

// One open file. Not copyable; movable. Closing (explicitly or by the destructor) drops the
// share-mode markers together with the descriptor.
class OsFile {
public:
  OsFile() = default;
  ~OsFile();
  OsFile(const OsFile&) = delete;
  OsFile& operator=(const OsFile&) = delete;
  OsFile(OsFile&& aOther) noexcept;
  OsFile& operator=(OsFile&& aOther) noexcept;

  // Opens aPath (an existing file unless aCreate, which truncates or creates it). Write-only
  // access is opened for reading and writing underneath, because the share markers need a
  // readable descriptor. Without aFollowLink a path whose last component is a symbolic link
  // fails with ELOOP instead of opening the link's target. Returns 0 or the errno value;
  // kSharingViolation when another handle's share mode forbids this open or this open's share
  // mode forbids another handle. On failure the object stays closed.
  int Open(const std::string& aPath, FileAccess aAccess, FileSharing aSharing, bool aCreate,
           bool aWriteThrough, bool aFollowLink = true);

  // Closes the descriptor. Returns 0 or the errno value of close(); the object is closed in
  // either case. Closing a closed file returns 0.
  int Close();

  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }

  // Reads up to aCount bytes at aOffset, retrying short transfers until end of file. Returns
  // the number of bytes read (fewer only at end of file) or -1 with aError set.
  int64_t ReadAt(int64_t aOffset, void* aBuffer, size_t aCount, int& aError) const;

  // Writes all aCount bytes at aOffset. Returns 0 or the errno value.
  int WriteAt(int64_t aOffset, const void* aBuffer, size_t aCount) const;

  // Size of the file in bytes into aSize. Returns 0 or the errno value.
  int Size(int64_t& aSize) const;

  // Flushes the file's data to the device. Returns 0 or the errno value.
  int Sync() const;

private:
  int fd_ = -1;
};

// Whether the process may not write aPath: the file has no write permission bits at all (as
// the read-only attribute of the file) or the system refuses write access to this process.
// A path that does not exist is not read-only.
bool IsReadOnlyFile(const std::string& aPath);

// Whether aPath itself is a symbolic link (not followed).
bool IsSymbolicLink(const std::string& aPath);

// Deletes the file aPath (a symbolic link itself, not its target). Returns 0 or the errno value.
int DeleteFile(const std::string& aPath);

// The size of aPath when it is a regular file itself; nothing for a symbolic link (not
// followed), any other kind of entry, or a path that does not exist.
std::optional<int64_t> RegularFileSize(const std::string& aPath);

// aPath made absolute against the current directory and normalised ("a/./b" -> "/cwd/a/b").
std::string AbsolutePath(const std::string& aPath);

// aPath (made absolute) with each component replaced by its spelling on disk: a component that
// exists as given is kept, otherwise the directory is scanned for a name equal ignoring case
// (the first in byte order when several match); from the first component that cannot be found
// the rest is appended unchanged.
std::string OnDiskSpelling(const std::string& aPath);

// Whether two names are equal ignoring case (Unicode simple case folding of UTF-8 text).
bool SameNameIgnoringCase(const std::string& aLeft, const std::string& aRight);

// What a file's entry says of it (following links): its size and its last modification.
struct FileStamp {
  int64_t size = 0;
  int64_t modifiedNanoseconds = 0;  // since the epoch
  bool operator==(const FileStamp&) const = default;
};

// The stamp of aPath and its first aCount bytes (fewer when the file is shorter), read without
// taking part in the share modes of OsFile: a look at a file that another handle of this
// process may hold exclusively. Returns 0 or the errno value.
int PeekFile(const std::string& aPath, std::size_t aCount, FileStamp& aStamp, std::string& aStart);

// Writes aContent to a new file beside aPath, flushes it to disk and renames it over aPath, so
// that aPath holds either its old content (or nothing) or all of aContent, never a part. Returns
// 0 or the errno value; the temporary file is removed on failure.
int ReplaceFileWhole(const std::string& aPath, std::string_view aContent);

// Whether a file could be created at aPath now: creates and removes a temporary file in its
// folder. Returns 0 or the errno value (a missing folder, one that may not be written).
int TryCreateBeside(const std::string& aPath);

}  // namespace nx::platform
