// Fuzz target: the dictionary reader on arbitrary bytes. Every input must either read (and then
// survive validation and the read-only cache) or fail with the engine's exceptions.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/structure/nxsdDataDictionary.h"
#include "testkit/dictionary_writer.h"

using namespace nx::structure;

// The dictionary is built outside the try, so one left half-filled by a failed read is still
// destroyed normally. Exceptions of other types escape and end the run as a finding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  TnxMemoryInputStream stream(aData, aSize);
  TnxDataDictionary dict;
  try {
    dict.ReadFromStream(stream, "Fuzz");
    dict.MakeReadOnly();
    (void)dict.Fields().GetRecordLength();
  } catch (const nx::errors::EnxBaseException&) {
  }
  return 0;
}

// Appends one serialized dictionary for each stream version from 1 to 4 and returns the vector's
// total size, which includes entries the caller already had there.
extern "C" size_t NxFuzzSeed(std::vector<std::vector<uint8_t>>* aSeeds) {
  for (int32_t version = 1; version <= 4; ++version) {
    TnxDataDictionary dict;
    dict.Fields().AddField("ID", "", nxtInt32, 0, 0, true);
    dict.Fields().AddField("Name", "", nxtShortString, 20, 0, false);
    dict.Fields().AddField("Memo", "", nxtBlobMemo, 0, 0, false);
    dict.Fields().UpdateSetupAndOffsets();
    dict.Files().AddFile("blb");
    dict.CreateBlobDescriptor<TnxHeapBlobDescriptor>()->bbdFileNumber = 1;
    auto* index = dict.tdIndicesDescriptor->AddIndex<TnxCompKeyDescriptor>("ByName", 0);
    index->KeyAs<TnxCompKeyDescriptor>()->AddKeyField<TnxExtTextKeyFieldDescriptor>(1);
    // Versions 1 and 2 carry just the fields, files, blob and index descriptors; 3 and 4 add the
    // locale, custom descriptors and a default value.
    if (version >= 3) {
      dict.CreateLocaleDescriptor().ldLocale = 0x0409;
      auto* audit = dict.tdCustomDescsDescriptor->AddCustom<TnxAuditDescriptor>("Audit");
      audit->adUseAudit = true;
      auto* ri = dict.tdCustomDescsDescriptor->AddCustom<TnxRefIntegrityDescriptor>("RI");
      auto ref = std::make_unique<TnxReferenceDescriptor>(ri);
      ref->rdTargetCursor = std::make_unique<TnxRelativeTargetCursorDescriptor>(ref.get());
      ref->rdSources.push_back(std::make_unique<TnxFieldSourceDescriptor>(ref.get()));
      ref->rdActions.push_back(std::make_unique<TnxClearDeleteActionDescriptor>(ref.get()));
      // The parts above were given ref's raw address as parent. Moving the unique_ptr hands over
      // ownership without relocating the object, so that address stays valid.
      ri->ridReferences.push_back(std::move(ref));
      auto* def = new TnxConstDefaultValueDescriptor(dict.Fields().FieldDescriptor(0));
      // The four bytes of an nxtInt32 with the value 1, low byte first, for field ID.
      def->cdvDefaultValue = {1, 0, 0, 0};
      dict.Fields().FieldDescriptor(0)->SetDefaultValue(std::unique_ptr<TnxDictionaryItem>(def));
    }
    aSeeds->push_back(testkit::WriteDictionary(dict, version));
  }
  return aSeeds->size();
}
