/*
 * Turns raw bytes into an open table file for the target's callback, with one shared cleanup after
 * success, refusal or an engine error.
 */
#include "tests/support/fuzz_table.h"

#include "engine/storage/nxsrFileHeaderAccess.h"

namespace testsupport {

using namespace nx::storage;

void ExerciseTableInput(const FuzzScratchFile& aScratch, const uint8_t* aData, size_t aSize,
                        TnxBufferManager& aManager, const std::function<void(TnxBaseFile&)>& aExercise) {
  RegisterFileHeaderFormats();
  aScratch.Write(aData, aSize);
  auto file = TnxBaseFile::Alloc(true, aScratch.Path(), &aManager);
  try {
    file->OpenFile(omReadOnly, smShareRead, false, false);
    FetchedBlock block0;
    bool readOnly = false;
    if (aManager.AddFile(*file, {kFuzzTablePassword}, block0, readOnly) == 0) {
      block0.Release();
      aExercise(*file);
    }
  } catch (const nx::errors::EnxBaseException&) {
  }
  // An error in OpenFile skips AddFile, so the file may not be registered here; when it is, it
  // leaves the manager before closing.
  if (file->fiRegistered) aManager.RemoveFile(*file);
  file->CloseFile();
}

}  // namespace testsupport
