/*
 * Wraps the POSIX calls for resolving, listing, creating and testing directories. The functions
 * share no state and report failure through their results. Wherever a type is asked for with stat,
 * links are followed, so a link to a directory counts as one.
 */
#include "platform/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace nx::platform {

std::optional<std::string> CanonicalDirectory(const std::string& aPath) {
  if (aPath.empty()) return std::nullopt;
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(aPath.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  struct stat st {};
  if (stat(resolved.get(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  std::string path = resolved.get();
  // Only the root already ends in "/" after realpath; it must not become "//".
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

std::vector<DirectoryEntry> ListDirectory(const std::string& aDirectory, int& aError) {
  std::vector<DirectoryEntry> entries;
  aError = 0;
  DIR* dir = opendir(aDirectory.c_str());
  if (!dir) {
    aError = errno;
    return entries;
  }
  std::string base = aDirectory;
  if (!base.empty() && base.back() != '/') base += '/';
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool isDir = e->d_type == DT_DIR;
    // Some file systems give no type, and a link's own type says nothing of its target; a dangling
    // link counts as no directory.
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st {};
      isDir = stat((base + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back({name, isDir});
  }
  closedir(dir);
  return entries;
}

bool CreateDirectories(const std::string& aPath) {
  if (aPath.empty()) return false;
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 steps over a leading "/": "/a/b" creates "/a", then "/a/b".
    pos = aPath.find('/', pos + 1);
    partial = aPath.substr(0, pos);
    if (partial.empty()) continue;
    // EEXIST also comes back for a plain file, so the stat at the end decides.
    if (mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return stat(aPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& aPath) {
  struct stat st {};
  return stat(aPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool MayWriteDirectory(const std::string& aPath) {
  return faccessat(AT_FDCWD, aPath.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace nx::platform
