/*
 * Opens, reads, writes and replaces files through POSIX calls, and makes handles respect each
 * other's share modes. OsFile::Open obtains a descriptor, has ApplySharing place and check the
 * marker locks, and keeps the descriptor only if both succeed; the other methods then work on it
 * at explicit offsets. The free functions work on paths and take no markers. Names are resolved in
 * layers: OnDiskSpelling starts from AbsolutePath and compares entries with SameNameIgnoringCase.
 * ReplaceFileWhole and TryCreateBeside both build on a temporary file in the target's folder.
 */
#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace nx::platform {

namespace {

// Marker bytes, far beyond any real file size so that they never cover data. Each handle takes
// a shared lock on the markers of what it does and of what it denies; a conflicting handle is
// one that holds the opposite marker.
constexpr off_t kMarkerBase = 0x7FFFFFFFFFFF0000LL;
constexpr off_t kDoesRead = kMarkerBase + 0;
constexpr off_t kDoesWrite = kMarkerBase + 1;
constexpr off_t kDeniesRead = kMarkerBase + 2;
constexpr off_t kDeniesWrite = kMarkerBase + 3;

// Takes the marker as a read lock, so any number of handles can hold the same one.
// Open-file-description locks belong to the open file and not to the process, so two handles
// within one process see each other too, and closing one leaves the other's markers in place.
int LockMarker(int aFd, off_t aMarker) {
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = aMarker;
  lock.l_len = 1;
  return fcntl(aFd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

// Whether a handle other than aFd's open file description holds aMarker. Own locks never
// conflict with a probe of the same description.
int MarkerHeldByOther(int aFd, off_t aMarker, bool& aHeld) {
  struct flock lock {};
  // The probe asks about a write lock because that conflicts with the read locks other handles
  // hold. F_OFD_GETLK only asks and takes nothing; it sets l_type to F_UNLCK when the marker is
  // free.
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = aMarker;
  lock.l_len = 1;
  if (fcntl(aFd, F_OFD_GETLK, &lock) != 0) return errno;
  aHeld = lock.l_type != F_UNLCK;
  return 0;
}

// File systems without lock support cannot enforce sharing; the open is then allowed.
bool LocksUnsupported(int aError) {
  return aError == ENOLCK || aError == EOPNOTSUPP || aError == EINVAL || aError == ENOSYS;
}

// Announces first and probes afterwards. Of two racing opens, at least one then sees the other's
// marker; probing first could let both pass. Example: a handle that reads with FileSharing::read
// holds kDoesRead and kDeniesWrite. A second one opening for write with readWrite takes
// kDoesWrite, finds kDeniesWrite held and gets kSharingViolation. Markers taken before a failure
// are not released here; they go when the caller closes the descriptor.
int ApplySharing(int aFd, FileAccess aAccess, FileSharing aSharing) {
  const bool reads = aAccess != FileAccess::write;
  const bool writes = aAccess != FileAccess::read;
  const bool deniesRead = aSharing == FileSharing::none;
  const bool deniesWrite = aSharing != FileSharing::readWrite;

  const std::pair<bool, off_t> announce[] = {
      {reads, kDoesRead}, {writes, kDoesWrite}, {deniesRead, kDeniesRead}, {deniesWrite, kDeniesWrite}};
  for (const auto& [wanted, marker] : announce) {
    if (!wanted) continue;
    const int error = LockMarker(aFd, marker);
    if (error == 0) continue;
    if (LocksUnsupported(error)) return 0;
    return error;
  }
  // Conflicts: what we do against what others deny, what we deny against what others do.
  const std::pair<bool, off_t> probes[] = {
      {reads, kDeniesRead}, {writes, kDeniesWrite}, {deniesRead, kDoesRead}, {deniesWrite, kDoesWrite}};
  for (const auto& [wanted, marker] : probes) {
    if (!wanted) continue;
    bool held = false;
    const int error = MarkerHeldByOther(aFd, marker, held);
    if (error != 0) return LocksUnsupported(error) ? 0 : error;
    if (held) return kSharingViolation;
  }
  return 0;
}

}  // namespace

std::string OsErrorText(int aError) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not be in buffer.
  const char* text = strerror_r(aError, buffer, sizeof buffer);
  return text ? std::string(text) : std::string();
}

OsFile::~OsFile() { Close(); }

// The source gives up its descriptor, so its destructor does not close the one that now belongs
// here.
OsFile::OsFile(OsFile&& aOther) noexcept : fd_(aOther.fd_) { aOther.fd_ = -1; }

OsFile& OsFile::operator=(OsFile&& aOther) noexcept {
  if (this != &aOther) {
    Close();
    fd_ = aOther.fd_;
    aOther.fd_ = -1;
  }
  return *this;
}

int OsFile::Open(const std::string& aPath, FileAccess aAccess, FileSharing aSharing, bool aCreate,
                 bool aWriteThrough, bool aFollowLink) {
  Close();
  int flags = O_CLOEXEC | (aAccess == FileAccess::read ? O_RDONLY : O_RDWR);
  if (!aFollowLink) flags |= O_NOFOLLOW;
  if (aCreate) flags |= O_CREAT | O_TRUNC;
  // With O_DSYNC each write returns only after its data has been handed to the device, without a
  // separate Sync.
  if (aWriteThrough && aAccess != FileAccess::read) flags |= O_DSYNC;
  const int fd = ::open(aPath.c_str(), flags, 0666);
  if (fd < 0) return errno;
  struct stat info {};
  // Opening a directory read-only succeeds on Linux, so directories have to be turned away here.
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    // If fstat failed, info is still all zero, S_ISDIR is false and errno is the value taken.
    const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(fd);
    return error;
  }
  const int error = ApplySharing(fd, aAccess, aSharing);
  if (error != 0) {
    ::close(fd);
    return error;
  }
  // Stored only after the share check, so a failed Open leaves IsOpen() false, even when the
  // object held another file before.
  fd_ = fd;
  return 0;
}

int OsFile::Close() {
  if (fd_ < 0) return 0;
  const int fd = fd_;
  // Cleared before the close: Linux frees the descriptor even when close reports an error, and a
  // second close could hit a file that has since received the same number.
  fd_ = -1;
  return ::close(fd) == 0 ? 0 : errno;
}

int64_t OsFile::ReadAt(int64_t aOffset, void* aBuffer, size_t aCount, int& aError) const {
  aError = 0;
  if (fd_ < 0) {
    aError = EBADF;
    return -1;
  }
  auto* out = static_cast<uint8_t*>(aBuffer);
  size_t done = 0;
  while (done < aCount) {
    // pread leaves the file position alone and may deliver less than asked. For 100 bytes at
    // offset 50, a first transfer of 60 is followed by a request for 40 at offset 110. An error
    // after a partial transfer still returns -1, and the bytes already in the buffer are not
    // reported.
    const ssize_t got = ::pread(fd_, out + done, aCount - done, static_cast<off_t>(aOffset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      aError = errno;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

int OsFile::WriteAt(int64_t aOffset, const void* aBuffer, size_t aCount) const {
  if (fd_ < 0) return EBADF;
  const auto* in = static_cast<const uint8_t*>(aBuffer);
  size_t done = 0;
  while (done < aCount) {
    const ssize_t put = ::pwrite(fd_, in + done, aCount - done, static_cast<off_t>(aOffset + done));
    if (put < 0) {
      if (errno == EINTR) continue;
      // Parts written before the error stay in the file; the caller learns only that the whole was
      // not written.
      return errno;
    }
    done += static_cast<size_t>(put);
  }
  return 0;
}

int OsFile::Size(int64_t& aSize) const {
  aSize = 0;
  struct stat info {};
  // On a closed object fd_ is -1 and fstat gives EBADF.
  if (fstat(fd_, &info) != 0) return errno;
  aSize = info.st_size;
  return 0;
}

// fdatasync also writes metadata needed to read the data back, such as a changed size, but may
// leave out timestamps.
int OsFile::Sync() const { return ::fdatasync(fd_) == 0 ? 0 : errno; }

bool IsReadOnlyFile(const std::string& aPath) {
  struct stat info {};
  if (stat(aPath.c_str(), &info) != 0) return false;
  // The bits are tested before access, because access grants root writing even to a file with mode
  // 0444.
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
  return access(aPath.c_str(), W_OK) != 0;
}

bool IsSymbolicLink(const std::string& aPath) {
  struct stat info {};
  return lstat(aPath.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

int DeleteFile(const std::string& aPath) { return ::unlink(aPath.c_str()) == 0 ? 0 : errno; }

std::optional<int64_t> RegularFileSize(const std::string& aPath) {
  struct stat info {};
  if (lstat(aPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<int64_t>(info.st_size);
}

std::string AbsolutePath(const std::string& aPath) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(aPath, error);
  if (error) path = aPath;
  // The normalisation is purely textual: ".." removes the component before it even if that is a
  // symbolic link, so "/a/link/../b" becomes "/a/b".
  return path.lexically_normal().string();
}

bool SameNameIgnoringCase(const std::string& aLeft, const std::string& aRight) {
  if (aLeft == aRight) return true;
  const icu::UnicodeString left = icu::UnicodeString::fromUTF8(aLeft);
  const icu::UnicodeString right = icu::UnicodeString::fromUTF8(aRight);
  return left.caseCompare(right, U_FOLD_CASE_DEFAULT) == 0;
}

// Builds the result from the root down, and each lookup uses the spelling found so far. With
// "data/file.db" on disk, "/Data/FILE.db" first misses "/Data", finds "data" by scanning "/", then
// misses "/data/FILE.db" and finds "file.db" by scanning "/data".
std::string OnDiskSpelling(const std::string& aPath) {
  const std::filesystem::path full(AbsolutePath(aPath));
  std::string result = "/";
  bool found = true;
  for (const auto& part : full.relative_path()) {
    const std::string name = part.string();
    // A trailing "/" yields an empty last component; the delimiter is put back at the end.
    if (name.empty()) continue;
    std::string spelled = name;
    if (found) {
      const std::string candidate = (result == "/" ? result : result + "/") + name;
      struct stat info {};
      if (lstat(candidate.c_str(), &info) != 0) {
        // Stays false when the scan finds nothing or the folder cannot be read; later components
        // are then added without asking the disk.
        found = false;
        std::vector<std::string> matches;
        if (DIR* dir = opendir(result.c_str())) {
          while (const dirent* entry = readdir(dir)) {
            const std::string entryName = entry->d_name;
            if (entryName == "." || entryName == "..") continue;
            if (SameNameIgnoringCase(entryName, name)) matches.push_back(entryName);
          }
          closedir(dir);
        }
        if (!matches.empty()) {
          // readdir has no fixed order; taking the smallest name makes the choice repeatable.
          spelled = *std::min_element(matches.begin(), matches.end());
          found = true;
        }
      }
    }
    if (result != "/") result += "/";
    result += spelled;
  }
  // Keep a trailing delimiter of the input ("dir/" stays a folder name).
  if (!aPath.empty() && aPath.back() == '/' && result.back() != '/') result += "/";
  return result;
}

namespace {

// A new, empty file beside aPath (same folder, so that a rename replaces aPath in one step);
// its descriptor, or -1 with errno set.
int CreateTemporaryBeside(const std::string& aPath, std::string& aTemporary) {
  aTemporary = aPath + ".XXXXXX";
  // mkstemp overwrites the six X characters in place, so aTemporary holds the real name
  // afterwards.
  return ::mkstemp(aTemporary.data());
}

}  // namespace

int PeekFile(const std::string& aPath, std::size_t aCount, FileStamp& aStamp, std::string& aStart) {
  const int fd = ::open(aPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = 0;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    error = errno;
  } else {
    aStamp.size = info.st_size;
    aStamp.modifiedNanoseconds =
        static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    // Sized for the full request, then cut to what was read, so a short file leaves no zero
    // padding. After a read error the bytes obtained so far remain.
    aStart.assign(aCount, '\0');
    std::size_t got = 0;
    while (got < aCount) {
      const ssize_t n = ::pread(fd, aStart.data() + got, aCount - got, static_cast<off_t>(got));
      if (n > 0) {
        got += static_cast<std::size_t>(n);
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        error = errno;
        break;
      }
    }
    aStart.resize(got);
  }
  ::close(fd);
  return error;
}

// The first error is kept and the later steps are skipped, though the descriptor is closed in any
// case. Flushing before the rename matters: otherwise a crash could leave the new name on content
// that never reached the disk.
int ReplaceFileWhole(const std::string& aPath, std::string_view aContent) {
  std::string temporary;
  const int fd = CreateTemporaryBeside(aPath, temporary);
  if (fd < 0) return errno;
  int error = 0;
  for (std::size_t written = 0; written < aContent.size() && error == 0;) {
    const ssize_t n = ::write(fd, aContent.data() + written, aContent.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
    } else if (errno != EINTR) {
      error = errno;
    }
  }
  // The file is made readable as a newly created one would be (mkstemp gives 0600).
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With a umask of 022 this gives 0666 & ~022 = 0644.
  if (error == 0 && ::fchmod(fd, 0666 & ~mask) != 0) error = errno;
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), aPath.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temporary.c_str());
  return error;
}

// An existing file at aPath is neither opened nor changed, since the trial uses a name of its own.
int TryCreateBeside(const std::string& aPath) {
  std::string temporary;
  const int fd = CreateTemporaryBeside(aPath, temporary);
  if (fd < 0) return errno;
  ::close(fd);
  ::unlink(temporary.c_str());
  return 0;
}

}  // namespace nx::platform
