/*
 * Builds, reads, validates and freezes the descriptor tree of a table. A read starts from an empty
 * tree, takes either the current or the legacy layout according to the stored version, and ends
 * with validation; a failure puts the default tree back. The legacy path fills the same
 * descriptors as the current one, so later code need not know which layout was stored.
 * MakeReadOnly comes last, because Clear and other changes are refused after it.
 */
#include "engine/structure/nxsdDataDictionary.h"

#include "engine/errors/nxllException.h"

namespace nx::structure {

using nx::errors::EnxBaseDictionaryException;
using F = TnxDescriptorFamily;

NX_DEFINE_DESCRIPTOR_CLASS_NOFACTORY(TnxDataDictionary, TnxBaseTableDescriptor, F::None)

namespace {
// Low byte of a legacy file kind.
constexpr int32_t kLegacyMainFile = 0;
constexpr int32_t kLegacyBlobFile = 2;
}  // namespace

TnxDataDictionary::TnxDataDictionary() { Clear(true); }

TnxDataDictionary::~TnxDataDictionary() = default;

TnxBaseStreamDescriptor* TnxDataDictionary::CreateStreamDescriptor() {
  return SetPart(ddStreamDescriptor, std::make_unique<TnxBaseStreamDescriptor>(this));
}

void TnxDataDictionary::Clear(bool aDefaults) {
  // Checked before anything is reset, so a refused call leaves the tree whole.
  CheckReadOnly();
  ddStreamDescriptor.reset();
  ddFilesDescriptor.reset();
  ddCurrentID = 0;
  ClearTable();
  ddFilesDescriptor = std::make_unique<TnxFilesDescriptor>(this);
  ddVersion = 3;
  ddUseByteOrderForWideString = false;
  HeaderSignature = "NX!2";
  EncryptionEngine.clear();
  // The tree has no stream or record descriptor at this point, and CheckValid would reject it
  // until a read supplies both.
  if (!aDefaults) return;
  ddUseByteOrderForWideString = true;
  CreateStreamDescriptor();
  CreateRecordDescriptor<TnxBaseRecordDescriptor>();
  ddFilesDescriptor->AddFile("", kDefaultFileDescription);
  TnxMainIndicesDescriptor* indices = CreateIndicesDescriptor();
  indices->AddIndex<TnxRefKeyDescriptor>(kSequentialAccessIndexName, 0);
  // Index 0 is the sequential one just added, the only entry in the new list.
  indices->midDefaultIndex = 0;
}

void TnxDataDictionary::ReadFromStream(TnxInputStream& aStream, const std::string& aBaseName) {
  try {
    // Starting without the default parts keeps them from being mixed with what the stream holds.
    Clear(false);
    ddBaseName = aBaseName;
    TnxReader reader(aStream);
    ReadFromReader(reader);
    CheckValid(false);
  } catch (...) {
    Clear(true);
    throw;
  }
}

void TnxDataDictionary::ReadFromReader(TnxReader& aReader) {
  aReader.ExpectIdent(kDictionaryMagic);
  ddVersion = aReader.ReadVersion(kDictionaryVersionMin, kDictionaryVersionMax);
  char signature[4];
  aReader.ReadRaw(signature, 4);
  HeaderSignature.assign(signature, 4);
  EncryptionEngine = aReader.ReadString();
  if (ddVersion >= 3) {
    // Only version 4 stores this flag; asking for it in version 3 would consume the start of the
    // next identifier.
    ddUseByteOrderForWideString = ddVersion == 4 ? aReader.ReadBoolean() : false;
    aReader.ExpectIdent("StreamDescriptor");
    ddStreamDescriptor.reset();
    ddStreamDescriptor =
        ReadOptionalPart<TnxBaseStreamDescriptor>(aReader, this, F::Stream, "StreamDescriptor");
    aReader.ExpectIdent("FilesDescriptor");
    // The files part carries a presence flag like the optional ones, but it must be true. The
    // class must be exactly TnxFilesDescriptor, since the body is loaded into the object Clear
    // already made.
    if (!aReader.ReadBoolean()) RaiseIncompatibleStream();
    const TnxDescriptorClass& cls = ReadClassName(aReader, F::Files, "FilesDescriptor");
    if (&cls != &TnxFilesDescriptor::StaticClass()) RaiseIncompatibleStream();
    ddFilesDescriptor->LoadFromReader(aReader);
    TnxBaseTableDescriptor::LoadFromReader(aReader);
    aReader.ExpectIdent("CurrentID");
    ddCurrentID = aReader.ReadInteger();
  } else {
    ddUseByteOrderForWideString = false;
    ReadLegacy(aReader);
  }
  // The closing marker confirms that the layout was followed to its end; a part read with the
  // wrong length would leave the reader somewhere else.
  aReader.ExpectIdent(kDictionaryMagic);
}

void TnxDataDictionary::ReadLegacy(TnxReader& aReader) {
  // The legacy layout puts three engine names first, so their descriptors are created now to hold
  // them.
  CreateStreamDescriptor()->bsdStreamEngine = aReader.ReadString();
  CreateAutoIncDescriptor<TnxBaseAutoIncDescriptor>()->baidAutoIncEngine = aReader.ReadString();
  CreateIndicesDescriptor()->IndicesEngine = aReader.ReadString();

  aReader.ExpectIdent("RecordDescriptor");
  tdRecordDescriptor.reset();
  tdRecordDescriptor = ReadOptionalPart<TnxBaseRecordDescriptor>(aReader, this, F::Record, "RecordDescriptor");
  if (!tdRecordDescriptor) CreateRecordDescriptor<TnxBaseRecordDescriptor>();

  aReader.ExpectIdent("BlobDescriptor");
  tdBlobDescriptor.reset();
  tdBlobDescriptor = ReadOptionalPart<TnxBaseBlobDescriptor>(aReader, this, F::Blob, "BlobDescriptor");
  // The file loop below writes the BLOB file number into this descriptor, so one has to exist even
  // when none was stored.
  if (!tdBlobDescriptor) CreateBlobDescriptor<TnxBaseBlobDescriptor>();

  aReader.ExpectIdent("FileDescriptor");
  int32_t fileCount = aReader.ReadInteger();
  ddFilesDescriptor->Clear();
  for (int32_t i = 0; i < fileCount; ++i) {
    const TnxDescriptorClass& cls = ReadClassName(aReader, F::File, "FileDescriptor");
    std::string ext = aReader.ReadString();
    // Only the low byte selects the kind: a stored 0x102 gives 2, a BLOB file.
    int32_t kind = aReader.ReadInteger() & 0xFF;
    if (kind == kLegacyMainFile) {
      if (i != 0) RaiseIncompatibleStream();
      ext.clear();
    } else if (kind == kLegacyBlobFile) {
      // Number 0 means not yet assigned. If the BLOB descriptor already names file 2, a BLOB file
      // at position 2 agrees with it, while one at position 1 raises.
      if (tdBlobDescriptor->bbdFileNumber != 0 && tdBlobDescriptor->bbdFileNumber != i)
        throw EnxBaseDictionaryException(0x2714, "A BLOB file has already been defined");
      tdBlobDescriptor->bbdFileNumber = i;
    }
    auto file = CreateDescriptor<TnxFileDescriptor>(cls, ddFilesDescriptor.get(), "FileDescriptor");
    file->fdExtension = ext;
    file->LoadFromReader(aReader);
    ddFilesDescriptor->AddFile(std::move(file));
  }

  aReader.ExpectIdent("FieldDescriptor");
  ReadFieldList(aReader, aReader.ReadInteger());

  aReader.ExpectIdent("IndexDescriptor");
  tdIndicesDescriptor->ReadIndexList(aReader);
  tdIndicesDescriptor->SetDefaultIndex(aReader.ReadInteger());
  // The descriptor was made early to hold the engine name and is dropped if no index followed. The
  // default index number is still read first, to keep the reader in step.
  if (tdIndicesDescriptor->IndexCount() == 0) RemoveIndicesDescriptor();

  int32_t logRecLen = aReader.ReadInteger();
  tdFieldsDescriptor->SetLogRecLen(logRecLen);
  // Version 1 stores a single length, which serves for both: 41 gives 41 and 41. Version 2 stores
  // the aligned length as a further integer.
  tdFieldsDescriptor->SetLogRecLenAlign(ddVersion == 1 ? logRecLen : aReader.ReadInteger());

  aReader.ExpectIdent("CustomDescriptor");
  tdCustomDescsDescriptor->ReadEntries(aReader, aReader.ReadInteger());
}

void TnxDataDictionary::CheckValid(bool aForBuild) {
  if (!ddStreamDescriptor) throw EnxBaseDictionaryException(0x2714, "A stream descriptor is required");
  if (!tdRecordDescriptor) throw EnxBaseDictionaryException(0x2714, "A record descriptor is required");
  ddFilesDescriptor->CheckValid(aForBuild);
  // The fields receive the version before the table checks run, so validation also updates the
  // tree.
  tdFieldsDescriptor->SetDictionaryVersion(ddVersion);
  CheckTable(aForBuild, ddFilesDescriptor->FileCount());
  for (int32_t i = 0; i < ddFilesDescriptor->FileCount(); ++i)
    ddFilesDescriptor->FileDescriptor(i)->CheckValid(aForBuild);
}

void TnxDataDictionary::MakeReadOnly() {
  if (ddReadOnly) return;
  tdFieldsDescriptor->SetDictionaryVersion(ddVersion);
  ActivateCache();
  // Set last, so that an exception while the cache is being built leaves the dictionary
  // changeable; a second call returns at the top.
  ddReadOnly = true;
}

bool TnxDataDictionary::FindRelatedDescriptorOfType(const TnxDescriptorClass& aType,
                                                    const TnxDictionaryItem*& aDescriptor,
                                                    const TnxDictionaryItem* aFrom) const {
  // The dictionary's own two parts are tried before the table's. The part the search came from is
  // skipped, so it is not returned as its own relative, and a missing stream descriptor is passed
  // over.
  for (const TnxDictionaryItem* part : {static_cast<const TnxDictionaryItem*>(ddFilesDescriptor.get()),
                                        static_cast<const TnxDictionaryItem*>(ddStreamDescriptor.get())})
    if (part && part != aFrom && part->IsA(aType)) {
      aDescriptor = part;
      return true;
    }
  return TnxBaseTableDescriptor::FindRelatedDescriptorOfType(aType, aDescriptor, aFrom);
}

}  // namespace nx::structure
