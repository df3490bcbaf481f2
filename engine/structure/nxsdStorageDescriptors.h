// Descriptors of where and by which engines a table is stored: its files, the stream, record,
// record-compression, heap, block-heap, BLOB and auto-increment descriptors.
//
// Each engine descriptor names its engine (looked up by name in the engine registry when the
// table opens), the file it lives in and the name of its header section in the file header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/structure/nxsdDictionaryItem.h"

namespace nx::structure {

inline constexpr const char* kDefaultEngineName = "nx1xDefault";
inline constexpr const char* kDefaultCompressionEngineName = "Smart";

// Block size codes of a file descriptor (fdBlockSize) and their sizes in bytes.
enum TnxBlockSizeCode : int32_t { nxbs4k = 0, nxbs8k, nxbs16k, nxbs32k, nxbs64k };
// Block size in bytes of a code, 0 outside 0..4.
int32_t BlockSizeBytes(int32_t aCode);
// The code of a size in bytes, -1 when the size is not one of 4096 .. 65536.
int32_t BlockSizeCode(int32_t aBytes);

class TnxFileDescriptor : public TnxDictionaryItem {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxFileDescriptor(TnxDictionaryItem* aParent = nullptr);

  std::string fdExtension;  // empty for file 0, the main file
  std::string fdDesc;
  int32_t fdBlockSize = nxbs4k;
  int32_t fdInitialSize = 4;
  int32_t fdGrowSize = 1;
  int32_t fdNumber = 0;

  int32_t BlockSizeInBytes() const { return BlockSizeBytes(fdBlockSize); }
  // Header; Integer = 1; description; block size in bytes ("%d is not a valid BlockSize",
  // 10004); initial and grow sizes.
  void LoadFromReader(TnxReader& aReader) override;
};

class TnxFilesDescriptor : public TnxDictionaryItem {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxFilesDescriptor(TnxDictionaryItem* aParent = nullptr);

  int32_t FileCount() const { return static_cast<int32_t>(files_.size()); }
  // The file at aIndex (nullptr outside the range); owned by this descriptor.
  TnxFileDescriptor* FileDescriptor(int32_t aIndex) const;
  // Appends a file with aExtension (the main file's extension is always empty) and returns it.
  TnxFileDescriptor* AddFile(const std::string& aExtension, const std::string& aDesc = {},
                             int32_t aBlockSize = nxbs4k);
  // Appends a file created elsewhere (its parent must be this descriptor).
  TnxFileDescriptor* AddFile(std::unique_ptr<TnxFileDescriptor> aFile);
  void Clear();
  // Number of the file with extension aExt (letter case ignored), -1 if none.
  int32_t GetFileFromExt(const std::string& aExt) const;

  void LoadFromReader(TnxReader& aReader) override;
  void CheckValid(bool aForBuild) override;

private:
  std::vector<std::unique_ptr<TnxFileDescriptor>> files_;
};

class TnxBaseStreamDescriptor : public TnxDictionaryItem {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxBaseStreamDescriptor(TnxDictionaryItem* aParent = nullptr);
  std::string bsdStreamEngine = kDefaultEngineName;
  std::string bsdHeaderSection = "Stream";
  void LoadFromReader(TnxReader& aReader) override;
};

class TnxBaseBlockHeapDescriptor : public TnxDictionaryItem {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxBaseBlockHeapDescriptor(TnxDictionaryItem* aParent = nullptr);
  std::string bbhdBlockHeapEngine = kDefaultEngineName;
  void LoadFromReader(TnxReader& aReader) override;
};

class TnxBaseHeapDescriptor : public TnxDictionaryItem {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxBaseHeapDescriptor(TnxDictionaryItem* aParent = nullptr);
  std::string bhdHeapEngine = kDefaultEngineName;
  std::unique_ptr<TnxBaseBlockHeapDescriptor> bhdBlockHeapDescriptor;
  void LoadFromReader(TnxReader& aReader) override;
  // Adds a default block heap descriptor when there is none.
  void CheckValid(bool aForBuild) override;
};

class TnxBaseRecordCompressionDescriptor : public TnxDictionaryItem {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxBaseRecordCompressionDescriptor(TnxDictionaryItem* aParent = nullptr);
  std::string brcdRecordCompressionEngine = kDefaultCompressionEngineName;
  void LoadFromReader(TnxReader& aReader) override;
};

class TnxBaseRecordDescriptor : public TnxDictionaryItem {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxBaseRecordDescriptor(TnxDictionaryItem* aParent = nullptr);
  int32_t brdFileNumber = 0;
  std::string brdRecordEngine = kDefaultEngineName;
  std::string brdHeaderSection = "Record";
  void LoadFromReader(TnxReader& aReader) override;
};

class TnxHeapRecordDescriptor : public TnxBaseRecordDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxHeapRecordDescriptor(TnxDictionaryItem* aParent = nullptr);
  std::unique_ptr<TnxBaseHeapDescriptor> hrdHeapDescriptor;
  std::unique_ptr<TnxBaseRecordCompressionDescriptor> hrdRecordCompressionDescriptor;
  void LoadFromReader(TnxReader& aReader) override;
  void CheckValid(bool aForBuild) override;
};

class TnxBaseBlobDescriptor : public TnxDictionaryItem {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxBaseBlobDescriptor(TnxDictionaryItem* aParent = nullptr);
  int32_t bbdFileNumber = 0;
  std::string bbdBlobEngine = kDefaultEngineName;
  std::string bbdHeaderSection = "Blob";
  void LoadFromReader(TnxReader& aReader) override;
};

class TnxHeapBlobDescriptor : public TnxBaseBlobDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxHeapBlobDescriptor(TnxDictionaryItem* aParent = nullptr);
  std::unique_ptr<TnxBaseHeapDescriptor> hbdHeapDescriptor;
  void LoadFromReader(TnxReader& aReader) override;
  void CheckValid(bool aForBuild) override;
};

class TnxBaseAutoIncDescriptor : public TnxDictionaryItem {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxBaseAutoIncDescriptor(TnxDictionaryItem* aParent = nullptr);
  int32_t baidFileNumber = 0;
  std::string baidAutoIncEngine = kDefaultEngineName;
  std::string baidHeaderSection = "AutoInc";
  void LoadFromReader(TnxReader& aReader) override;
};

class TnxAdvAutoIncDescriptor : public TnxBaseAutoIncDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxAdvAutoIncDescriptor(TnxDictionaryItem* aParent = nullptr);
  int32_t aaidInitialValue = 1;
  int32_t aaidStep = 1;
  void LoadFromReader(TnxReader& aReader) override;
};

// Reads "Boolean; if True class name (aFamily) and body" into a descriptor of base T created
// under aParent; returns nullptr for False. Used by every optional part of a body.
template <class T>
std::unique_ptr<T> ReadOptionalPart(TnxReader& aReader, TnxDictionaryItem* aParent,
                                    TnxDescriptorFamily aFamily, const char* aKind);

}  // namespace nx::structure

#include "engine/structure/nxsdDescriptorRegistry.h"
#include "engine/structure/nxsdReader.h"

namespace nx::structure {

template <class T>
std::unique_ptr<T> ReadOptionalPart(TnxReader& aReader, TnxDictionaryItem* aParent,
                                    TnxDescriptorFamily aFamily, const char* aKind) {
  if (!aReader.ReadBoolean()) return nullptr;
  TnxReader::TNesting nesting(aReader);
  const TnxDescriptorClass& cls = ReadClassName(aReader, aFamily, aKind);
  auto part = CreateDescriptor<T>(cls, aParent, aKind);
  part->LoadFromReader(aReader);
  return part;
}

}  // namespace nx::structure
