// Directories of the data folders: their canonical names and their entries.
//
// Folders are told apart as the file system tells them apart: a directory's name is its
// canonical absolute path (symbolic links and "." / ".." resolved, case kept), ending in "/",
// so that "/data" and "/data/" name one folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace nx::platform {

// The canonical absolute path of the existing directory aPath (relative paths are taken
// against the current directory), ending in "/"; empty when aPath is not an existing directory.
std::optional<std::string> CanonicalDirectory(const std::string& aPath);

struct DirectoryEntry {
  std::string name;  // as on disk
  bool isDirectory = false;
};

// The entries of aDirectory ("." and ".." left out), unsorted. A directory that cannot be read
// gives no entries and aError (errno) is set; aError is 0 otherwise.
std::vector<DirectoryEntry> ListDirectory(const std::string& aDirectory, int& aError);

// Creates aPath and its missing parents; true when it exists as a directory afterwards.
bool CreateDirectories(const std::string& aPath);

// Whether aPath names an existing regular file (following links).
bool IsRegularFile(const std::string& aPath);

// Whether this process may create and delete entries in the existing directory aPath: its
// effective rights as the system grants them (a folder on a read-only volume, or one the user
// may only read, may not be written).
bool MayWriteDirectory(const std::string& aPath);

}  // namespace nx::platform
