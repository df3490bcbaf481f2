/*
 * Reaches the external file behind a file BLOB and reports its size or a range of its bytes. Both
 * entry points pass a small function to WithExternalFile, which turns the stored name into a local
 * path, opens the file, runs the function and closes the file again. Known file-layer errors come
 * back as result codes, while other exceptions pass through. Callers' outputs are filled only
 * after the close has succeeded.
 */
#include "engine/storage/nxsrBlobExternalFile.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/storage/nxsrFile.h"
#include "engine/storage/nxsrResultMessage.h"

namespace nx::storage {

using nx::errors::EnxBaseException;
using nx::errors::TnxResult;

namespace {

// Codes the file layer raises. They are only compared against in FileBlobResult and are replaced
// there by the blob_file_codes values.
constexpr TnxResult kFileOpenFailed = 0x2405;
constexpr TnxResult kFileReadFailed = 0x2401;
constexpr TnxResult kFileCloseFailed = 0x3C03;

constexpr const char* kOpenText = "An error occurred when opening the external file for a file BLOB";
constexpr const char* kReadText = "An error occurred when reading the external file for a file BLOB";
constexpr const char* kCloseText = "An error occurred when closing the external file for a file BLOB";

bool IsSeparator(char aChar) { return aChar == '\\' || aChar == '/'; }

bool IsShareName(std::string_view aName) {
  return aName.size() >= 2 && aName[0] == '\\' && aName[1] == '\\';
}

bool IsDriveName(std::string_view aName) {
  // The length test comes first because both characters are indexed. A bare "C:" already counts as
  // a drive name.
  if (aName.size() < 2 || aName[1] != ':') return false;
  const char c = aName[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The file layer's failure mapped to the file BLOB result, or 0 for any other exception.
TnxResult FileBlobResult(const EnxBaseException& aError) {
  switch (aError.ErrorCode()) {
    case kFileOpenFailed: return ReturnWithMessage(blob_file_codes::kOpen, kOpenText);
    case kFileReadFailed: return ReturnWithMessage(blob_file_codes::kRead, kReadText);
    case kFileCloseFailed: return ReturnWithMessage(blob_file_codes::kClose, kCloseText);
    default: return 0;
  }
}

// Opens the external file, runs aUse on it and closes it; file-layer failures become results.
template <class TUse>
TnxResult WithExternalFile(std::string_view aStoredName, const std::string& aTableFolder, TUse aUse) {
  const std::string path = LocalBlobFilePath(aStoredName, aTableFolder);
  // An unreachable name is reported like a failed open, without calling the file layer.
  if (path.empty()) return ReturnWithMessage(blob_file_codes::kOpen, kOpenText);
  std::unique_ptr<TnxBaseFile> file = TnxBaseFile::Alloc(false, path, nullptr);
  try {
    file->OpenFile(omReadOnly, smShared, false, false);
    aUse(*file);
    // Closing belongs inside the try block: a failed close must also become a result, even though
    // aUse has already finished.
    file->CloseFile();
  } catch (const EnxBaseException& error) {
    const TnxResult result = FileBlobResult(error);
    // Zero means the error is not one of the three mapped codes, so the original exception goes on
    // unchanged.
    if (result == 0) throw;
    try {
      file->CloseFile();
    } catch (const EnxBaseException&) {
      // The first failure is the one reported.
    }
    return result;
  }
  return 0;
}

}  // namespace

std::string ExpandBlobFileName(std::string_view aStoredName, std::string_view aTableFolder) {
  if (IsShareName(aStoredName)) return std::string(aStoredName);
  if (IsDriveName(aStoredName)) {
    std::string name(aStoredName);
    // The size test protects name[2]: "C:" has no third character and becomes "C:\".
    if (name.size() == 2 || name[2] != '\\') name.insert(2, "\\");
    return name;
  }
  return std::string(aTableFolder) + std::string(aStoredName);
}

std::string LocalBlobFilePath(std::string_view aStoredName, const std::string& aTableFolder) {
  if (IsShareName(aStoredName) || IsDriveName(aStoredName)) return {};
  std::string path = aTableFolder;
  // An empty folder gets no separator, since a leading "/" would turn a relative name into one at
  // the file system root.
  if (!path.empty() && path.back() != '/') path += '/';
  bool any = false;
  size_t at = 0;
  // Splits the name at either separator. For folder "/db" and name "img\.\logo.bmp" the parts are
  // "img", "." and "logo.bmp", giving "/db/img/logo.bmp". The loop may run once with at equal to
  // the size; that part is empty and is dropped.
  while (at <= aStoredName.size()) {
    size_t end = at;
    while (end < aStoredName.size() && !IsSeparator(aStoredName[end])) ++end;
    const std::string_view part = aStoredName.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    // The component is refused rather than resolved, so even "a\..\b", which would stay inside the
    // folder, is unreachable.
    if (part == "..") return {};
    if (any) path += '/';
    path += part;
    any = true;
  }
  // Without any component the path would be the folder itself, so an empty string is returned
  // instead.
  return any ? path : std::string();
}

TnxResult ExternalBlobFileLength(std::string_view aStoredName, const std::string& aTableFolder, uint32_t& aLength) {
  aLength = 0;
  uint32_t length = 0;
  const TnxResult result = WithExternalFile(aStoredName, aTableFolder, [&](TnxBaseFile& aFile) {
    const int64_t size = aFile.FileSize();
    // The limit is applied before the cast. A size of 0x100000005 would otherwise be cut to 5
    // instead of reading as 0xFFFFFFFF.
    length = size < 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(size, 0xFFFFFFFF));
  });
  if (result == 0) aLength = length;
  return result;
}

TnxResult ReadExternalBlobFile(std::string_view aStoredName, const std::string& aTableFolder, uint32_t aOffset,
                               uint32_t aLen, nx::structure::TnxOutputStream& aStream) {
  // The bytes are collected here and written after the file is closed. A failed read or close thus
  // leaves the stream untouched, and an exception from the stream is not mistaken for an external
  // file error.
  std::vector<uint8_t> buffer;
  const TnxResult result = WithExternalFile(aStoredName, aTableFolder, [&](TnxBaseFile& aFile) {
    // The buffer is never larger than what the file still holds at aOffset.
    const int64_t size = aFile.FileSize();
    // For a size of 1000, offset 900 and length 500, 100 bytes are available and wanted becomes
    // 100. An offset at or past the end gives 0, and the call succeeds without writing.
    const int64_t available = size > static_cast<int64_t>(aOffset) ? size - aOffset : 0;
    const uint32_t wanted = static_cast<uint32_t>(std::min<int64_t>(aLen, available));
    if (wanted == 0) return;
    buffer.resize(wanted);
    // The second resize cuts the buffer to the count the read returned, so a short read does not
    // pass on filler zeros.
    buffer.resize(aFile.ReadFileAt(aOffset, wanted, buffer.data()));
  });
  if (result == 0 && !buffer.empty()) aStream.Write(buffer.data(), buffer.size());
  return result;
}

}  // namespace nx::storage
