/*
 * Loads, edits and checks the descriptors that say which files a table uses and which engines
 * handle its parts. Each LoadFromReader takes the common item header and then its fields in stored
 * order, so the sequence of reads is the format itself; a derived class loads its base part first
 * and then reads a second version number of its own. Optional parts go through ReadOptionalPart,
 * which creates the class named in the stream and loads its body in turn. Versions decide which
 * fields are present, and missing heap parts are filled with defaults during loading or in
 * CheckValid.
 */
#include "engine/structure/nxsdStorageDescriptors.h"

#include "engine/errors/nxllException.h"
#include "engine/errors/nxllMessageText.h"
#include "engine/structure/nxsdFieldDescriptor.h"

namespace nx::structure {

using nx::errors::EnxBaseDictionaryException;
using nx::errors::nxFormat;
using F = TnxDescriptorFamily;

// The last argument is the family, the same value that the loaders pass when they read a class
// name. A derived class is given the family of its base, as with F::Record for both record
// classes.
NX_DEFINE_DESCRIPTOR_CLASS(TnxFilesDescriptor, TnxDictionaryItem, F::Files)
NX_DEFINE_DESCRIPTOR_CLASS(TnxFileDescriptor, TnxDictionaryItem, F::File)
NX_DEFINE_DESCRIPTOR_CLASS(TnxBaseStreamDescriptor, TnxDictionaryItem, F::Stream)
NX_DEFINE_DESCRIPTOR_CLASS(TnxBaseBlockHeapDescriptor, TnxDictionaryItem, F::BlockHeap)
NX_DEFINE_DESCRIPTOR_CLASS(TnxBaseHeapDescriptor, TnxDictionaryItem, F::Heap)
NX_DEFINE_DESCRIPTOR_CLASS(TnxBaseRecordCompressionDescriptor, TnxDictionaryItem, F::RecordCompression)
NX_DEFINE_DESCRIPTOR_CLASS(TnxBaseRecordDescriptor, TnxDictionaryItem, F::Record)
NX_DEFINE_DESCRIPTOR_CLASS(TnxHeapRecordDescriptor, TnxBaseRecordDescriptor, F::Record)
NX_DEFINE_DESCRIPTOR_CLASS(TnxBaseBlobDescriptor, TnxDictionaryItem, F::Blob)
NX_DEFINE_DESCRIPTOR_CLASS(TnxHeapBlobDescriptor, TnxBaseBlobDescriptor, F::Blob)
NX_DEFINE_DESCRIPTOR_CLASS(TnxBaseAutoIncDescriptor, TnxDictionaryItem, F::AutoInc)
NX_DEFINE_DESCRIPTOR_CLASS(TnxAdvAutoIncDescriptor, TnxBaseAutoIncDescriptor, F::AutoInc)

int32_t BlockSizeBytes(int32_t aCode) { return aCode >= 0 && aCode <= 4 ? 4096 << aCode : 0; }

// Tries the five codes in turn: 32768 equals 4096 << 3 and gives 3, while 5000 matches nothing and
// gives -1. A size of 0 also gives -1, because the loop never asks BlockSizeBytes for a code
// outside its range.
int32_t BlockSizeCode(int32_t aBytes) {
  for (int32_t code = 0; code <= 4; ++code)
    if (BlockSizeBytes(code) == aBytes) return code;
  return -1;
}

// --- files -------------------------------------------------------------------------------------

TnxFileDescriptor::TnxFileDescriptor(TnxDictionaryItem* aParent) : TnxDictionaryItem(aParent) {}

void TnxFileDescriptor::LoadFromReader(TnxReader& aReader) {
  ReadItemHeader(aReader);
  aReader.ExpectOne();
  fdDesc = aReader.ReadString();
  // The stream holds the size in bytes but the field holds the code, so 8192 is kept as 1. A size
  // without a code is rejected before fdBlockSize changes.
  int32_t bytes = aReader.ReadInteger();
  int32_t code = BlockSizeCode(bytes);
  if (code < 0) throw EnxBaseDictionaryException(0x2714, nxFormat("%d is not a valid BlockSize", bytes));
  fdBlockSize = code;
  fdInitialSize = aReader.ReadInteger();
  fdGrowSize = aReader.ReadInteger();
}

TnxFilesDescriptor::TnxFilesDescriptor(TnxDictionaryItem* aParent) : TnxDictionaryItem(aParent) {}

// The pointer stays valid when AddFile grows the vector, since only the owning pointers move.
// Clear and LoadFromReader destroy the object behind it.
TnxFileDescriptor* TnxFilesDescriptor::FileDescriptor(int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= FileCount()) return nullptr;
  return files_[static_cast<size_t>(aIndex)].get();
}

TnxFileDescriptor* TnxFilesDescriptor::AddFile(const std::string& aExtension, const std::string& aDesc,
                                               int32_t aBlockSize) {
  auto file = std::make_unique<TnxFileDescriptor>(this);
  file->fdExtension = files_.empty() ? std::string() : aExtension;
  file->fdDesc = aDesc;
  file->fdBlockSize = aBlockSize;
  return AddFile(std::move(file));
}

TnxFileDescriptor* TnxFilesDescriptor::AddFile(std::unique_ptr<TnxFileDescriptor> aFile) {
  CheckReadOnly();
  // The count before push_back is the index the file is about to get, which keeps fdNumber equal
  // to its position.
  aFile->fdNumber = FileCount();
  files_.push_back(std::move(aFile));
  return files_.back().get();
}

void TnxFilesDescriptor::Clear() {
  CheckReadOnly();
  files_.clear();
}

int32_t TnxFilesDescriptor::GetFileFromExt(const std::string& aExt) const {
  for (const auto& f : files_)
    if (SameTextNoCase(f->fdExtension, aExt)) return f->fdNumber;
  return -1;
}

void TnxFilesDescriptor::LoadFromReader(TnxReader& aReader) {
  ReadItemHeader(aReader);
  aReader.ExpectOne();
  // A count of zero or less leaves the list empty without an error here; CheckValid is what
  // rejects a descriptor without files.
  int32_t count = aReader.ReadInteger();
  files_.clear();
  for (int32_t i = 0; i < count; ++i) {
    const TnxDescriptorClass& cls = ReadClassName(aReader, F::File, "FileDescriptor");
    // The extension is stored between the class name and the body, so it must be read even for
    // file 0, where the value is then dropped.
    std::string ext = aReader.ReadString();
    auto file = CreateDescriptor<TnxFileDescriptor>(cls, this, "FileDescriptor");
    file->fdExtension = i == 0 ? std::string() : ext;
    file->fdNumber = i;
    file->LoadFromReader(aReader);
    // The file joins the list only after its body has loaded. If a read throws, the files loaded
    // before it stay in files_ and the unfinished one is destroyed.
    files_.push_back(std::move(file));
  }
}

// Besides checking, this rewrites each fdNumber from the list position, so it changes the
// descriptor. It stops at the first fault found, and files after that one are not renumbered.
void TnxFilesDescriptor::CheckValid(bool) {
  if (files_.empty())
    throw EnxBaseDictionaryException(0x2713, "FilesDescriptor requires a minimum of one file");
  for (size_t i = 0; i < files_.size(); ++i) {
    TnxFileDescriptor& file = *files_[i];
    file.fdNumber = static_cast<int32_t>(i);
    // Comparing with earlier files only tests each pair once: file 2 is compared with files 0 and
    // 1.
    for (size_t j = 0; j < i; ++j)
      if (SameTextNoCase(files_[j]->fdExtension, file.fdExtension))
        throw EnxBaseDictionaryException(
            0x2719, "Duplicated file extension: \"" + file.fdExtension + "\"");
    if (i == 0) {
      if (!file.fdExtension.empty()) throw EnxBaseDictionaryException(0x273A);
    } else if (!nxNameValidationDetail(file.fdExtension).empty()) {
      throw EnxBaseDictionaryException(0x273A, std::string(nx::errors::kOrgMarker) + " " +
                                                   nxNameValidationDetail(file.fdExtension));
    }
  }
}

// --- engines -----------------------------------------------------------------------------------

TnxBaseStreamDescriptor::TnxBaseStreamDescriptor(TnxDictionaryItem* aParent) : TnxDictionaryItem(aParent) {}

void TnxBaseStreamDescriptor::LoadFromReader(TnxReader& aReader) {
  ReadItemHeader(aReader);
  // The value does not affect the layout, but it must be consumed to reach the engine name.
  aReader.ReadInteger();  // version
  bsdStreamEngine = aReader.ReadString();
}

TnxBaseBlockHeapDescriptor::TnxBaseBlockHeapDescriptor(TnxDictionaryItem* aParent)
    : TnxDictionaryItem(aParent) {}

void TnxBaseBlockHeapDescriptor::LoadFromReader(TnxReader& aReader) {
  ReadItemHeader(aReader);
  aReader.ExpectOne();
  bbhdBlockHeapEngine = aReader.ReadString();
}

TnxBaseHeapDescriptor::TnxBaseHeapDescriptor(TnxDictionaryItem* aParent) : TnxDictionaryItem(aParent) {}

void TnxBaseHeapDescriptor::LoadFromReader(TnxReader& aReader) {
  ReadItemHeader(aReader);
  int32_t version = aReader.ReadVersion(1, 2);
  bhdHeapEngine = aReader.ReadString();
  // Dropping the old part first means that a failed read leaves no block heap rather than the one
  // from an earlier load.
  bhdBlockHeapDescriptor.reset();
  bhdBlockHeapDescriptor =
      ReadOptionalPart<TnxBaseBlockHeapDescriptor>(aReader, this, F::BlockHeap, "BlockHeapDescriptor");
  // In version 1 an absent part means the default block heap. In version 2 it stays null until
  // CheckValid adds one.
  if (!bhdBlockHeapDescriptor && version == 1)
    bhdBlockHeapDescriptor = std::make_unique<TnxBaseBlockHeapDescriptor>(this);
}

void TnxBaseHeapDescriptor::CheckValid(bool) {
  if (!bhdBlockHeapDescriptor) bhdBlockHeapDescriptor = std::make_unique<TnxBaseBlockHeapDescriptor>(this);
}

TnxBaseRecordCompressionDescriptor::TnxBaseRecordCompressionDescriptor(TnxDictionaryItem* aParent)
    : TnxDictionaryItem(aParent) {}

void TnxBaseRecordCompressionDescriptor::LoadFromReader(TnxReader& aReader) {
  ReadItemHeader(aReader);
  aReader.ExpectOne();
  brcdRecordCompressionEngine = aReader.ReadString();
}

TnxBaseRecordDescriptor::TnxBaseRecordDescriptor(TnxDictionaryItem* aParent) : TnxDictionaryItem(aParent) {}

void TnxBaseRecordDescriptor::LoadFromReader(TnxReader& aReader) {
  ReadItemHeader(aReader);
  int32_t version = aReader.ReadVersion(1, 2);
  brdRecordEngine = aReader.ReadString();
  // A version 1 body ends after the engine name, so the number is set to 0, the main file. Reading
  // it anyway would consume the value that follows.
  brdFileNumber = version == 2 ? aReader.ReadInteger() : 0;
}

TnxHeapRecordDescriptor::TnxHeapRecordDescriptor(TnxDictionaryItem* aParent)
    : TnxBaseRecordDescriptor(aParent) {}

// The base call consumes the header and the base version; the version read next belongs to this
// class and is independent of it. Version 1 turns an absent heap into a default one, later
// versions leave it null, and the optional compression part is present from version 3 on.
void TnxHeapRecordDescriptor::LoadFromReader(TnxReader& aReader) {
  TnxBaseRecordDescriptor::LoadFromReader(aReader);
  int32_t version = aReader.ReadInteger();
  hrdHeapDescriptor.reset();
  hrdHeapDescriptor = ReadOptionalPart<TnxBaseHeapDescriptor>(aReader, this, F::Heap, "HeapDescriptor");
  if (!hrdHeapDescriptor && version == 1) hrdHeapDescriptor = std::make_unique<TnxBaseHeapDescriptor>(this);
  hrdRecordCompressionDescriptor.reset();
  if (version >= 3)
    hrdRecordCompressionDescriptor = ReadOptionalPart<TnxBaseRecordCompressionDescriptor>(
        aReader, this, F::RecordCompression, "RecordCompressionDescriptor");
}

// The heap must exist before the nested call, and the check in TnxBaseHeapDescriptor then adds a
// missing block heap. The compression descriptor may stay null.
void TnxHeapRecordDescriptor::CheckValid(bool aForBuild) {
  if (!hrdHeapDescriptor) hrdHeapDescriptor = std::make_unique<TnxBaseHeapDescriptor>(this);
  hrdHeapDescriptor->CheckValid(aForBuild);
}

TnxBaseBlobDescriptor::TnxBaseBlobDescriptor(TnxDictionaryItem* aParent) : TnxDictionaryItem(aParent) {}

void TnxBaseBlobDescriptor::LoadFromReader(TnxReader& aReader) {
  ReadItemHeader(aReader);
  int32_t version = aReader.ReadInteger();
  bbdBlobEngine = aReader.ReadString();
  // Older bodies have no file number, so the field keeps its current value, which is 0 in a new
  // descriptor.
  if (version >= 2) bbdFileNumber = aReader.ReadInteger();
}

TnxHeapBlobDescriptor::TnxHeapBlobDescriptor(TnxDictionaryItem* aParent) : TnxBaseBlobDescriptor(aParent) {}

void TnxHeapBlobDescriptor::LoadFromReader(TnxReader& aReader) {
  TnxBaseBlobDescriptor::LoadFromReader(aReader);
  int32_t version = aReader.ReadVersion(1, 2);
  hbdHeapDescriptor.reset();
  hbdHeapDescriptor = ReadOptionalPart<TnxBaseHeapDescriptor>(aReader, this, F::Heap, "HeapDescriptor");
  // Same rule as for the record heap: only version 1 replaces an absent heap while loading, and
  // CheckValid covers version 2.
  if (!hbdHeapDescriptor && version == 1) hbdHeapDescriptor = std::make_unique<TnxBaseHeapDescriptor>(this);
}

void TnxHeapBlobDescriptor::CheckValid(bool aForBuild) {
  if (!hbdHeapDescriptor) hbdHeapDescriptor = std::make_unique<TnxBaseHeapDescriptor>(this);
  hbdHeapDescriptor->CheckValid(aForBuild);
}

TnxBaseAutoIncDescriptor::TnxBaseAutoIncDescriptor(TnxDictionaryItem* aParent) : TnxDictionaryItem(aParent) {}

void TnxBaseAutoIncDescriptor::LoadFromReader(TnxReader& aReader) {
  ReadItemHeader(aReader);
  aReader.ReadInteger();  // version
  baidAutoIncEngine = aReader.ReadString();
  baidFileNumber = aReader.ReadInteger();
}

TnxAdvAutoIncDescriptor::TnxAdvAutoIncDescriptor(TnxDictionaryItem* aParent)
    : TnxBaseAutoIncDescriptor(aParent) {}

// Version 1 stores a start value and a step, and the initial value is their sum: 100 and 10 give
// an initial value of 110 with step 10. The other versions store the initial value itself,
// followed by the step.
void TnxAdvAutoIncDescriptor::LoadFromReader(TnxReader& aReader) {
  TnxBaseAutoIncDescriptor::LoadFromReader(aReader);
  int32_t version = aReader.ReadInteger();
  if (version == 1) {
    int32_t a = aReader.ReadInteger();
    int32_t s = aReader.ReadInteger();
    aaidStep = s;
    // The sum is formed in unsigned arithmetic because signed overflow is undefined in C++,
    // whereas unsigned values wrap.
    aaidInitialValue = static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(s));
  } else {
    aaidInitialValue = aReader.ReadInteger();
    aaidStep = aReader.ReadInteger();
  }
}

}  // namespace nx::structure
