// TnxDataDictionary: the data dictionary of a table file - the root of its descriptor tree.
//
// A table file stores its dictionary as the named stream "DICT". Opening a table reads it with
// ReadFromStream (which validates it), makes it read-only with MakeReadOnly and then hands it to
// the engines as a const reference for as long as the table is open; the engines find their
// classes by the names in the descriptors (nxsdEngineRegistry.h).
//
// Stored layout (the tagged values of nxsdReader.h):
//   Ident "Ostrabase"; Integer version (1..4); Raw 4 header signature; String encryption engine;
//   versions 3 and 4: [v4: Boolean byte-order flag] Ident "StreamDescriptor" part,
//     Ident "FilesDescriptor" part, the table body, Ident "CurrentID" Integer;
//   versions 1 and 2: the legacy layout (engine names, record, BLOB, files, fields, indexes,
//     record lengths, custom descriptors);
//   Ident "Ostrabase".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/structure/nxsdCustomDescriptors.h"
#include "engine/structure/nxsdDescriptorRegistry.h"
#include "engine/structure/nxsdFieldRules.h"
#include "engine/structure/nxsdIndexDescriptors.h"
#include "engine/structure/nxsdLocaleDescriptor.h"
#include "engine/structure/nxsdOptionalDescriptors.h"
#include "engine/structure/nxsdReader.h"
#include "engine/structure/nxsdStorageDescriptors.h"
#include "engine/structure/nxsdStream.h"
#include "engine/structure/nxsdTableDescriptor.h"

namespace nx::structure {

inline constexpr const char* kDictionaryMagic = "Ostrabase";
inline constexpr const char* kDefaultFileDescription = "Data/DataDict File";
inline constexpr const char* kSequentialAccessIndexName = "Sequential Access Index";
inline constexpr int32_t kDictionaryVersionMin = 1;
inline constexpr int32_t kDictionaryVersionMax = 4;
inline constexpr int32_t kMaxIndexCount = 256;

class TnxDataDictionary : public TnxBaseTableDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  // A dictionary with the default tree (see Clear).
  TnxDataDictionary();
  ~TnxDataDictionary() override;

  int32_t ddVersion = 3;
  int32_t ddCurrentID = 0;
  std::string ddBaseName;
  bool ddReadOnly = false;
  std::unique_ptr<TnxFilesDescriptor> ddFilesDescriptor;  // always present
  std::unique_ptr<TnxBaseStreamDescriptor> ddStreamDescriptor;
  bool ddUseByteOrderForWideString = true;
  std::string HeaderSignature = "NX!2";  // 4 characters
  std::string EncryptionEngine;          // empty: not encrypted

  TnxFilesDescriptor& Files() const { return *ddFilesDescriptor; }
  TnxBaseStreamDescriptor* CreateStreamDescriptor();

  // Empties the tree. With aDefaults it then holds the default parts: version 3, signature
  // "NX!2", byte-order flag True, a stream descriptor, a record descriptor in file 0, file 0
  // ("Data/DataDict File") and a main indices descriptor with the reference-keyed "Sequential
  // Access Index" in file 0 as default index. Fails with 15500 when read-only.
  void Clear(bool aDefaults);

  // Reads a stored dictionary: clears to an empty tree, keeps aBaseName, reads, runs
  // CheckValid(false). On any failure the dictionary is left with the default tree and the error
  // passes on (EnxReadError for the stored form's lowest level, EnxBaseDictionaryException and
  // the fields' exceptions with their codes otherwise).
  void ReadFromStream(TnxInputStream& aStream, const std::string& aBaseName);
  // The read itself (without clearing, validating or restoring the defaults).
  void ReadFromReader(TnxReader& aReader);

  // Validates the whole tree; see the messages and codes in the implementation.
  void CheckValid(bool aForBuild) override;

  // Sets ddReadOnly and activates the cache of the whole tree (record length, storage code
  // pages, field-name hash). Any later structural change fails with 15500.
  void MakeReadOnly();

  // Number of the file with extension aExt (letter case ignored), -1 if none.
  int32_t GetFileFromExt(const std::string& aExt) const { return ddFilesDescriptor->GetFileFromExt(aExt); }

  bool IsReadOnly() const override { return ddReadOnly; }
  int32_t GetDictionaryVersion() const override { return ddVersion; }
  int32_t NextID() override { return ++ddCurrentID; }
  bool FindRelatedDescriptorOfType(const TnxDescriptorClass& aType, const TnxDictionaryItem*& aDescriptor,
                                   const TnxDictionaryItem* aFrom = nullptr) const override;

private:
  void ReadLegacy(TnxReader& aReader);
};

}  // namespace nx::structure
