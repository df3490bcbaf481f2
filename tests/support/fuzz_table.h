// Running a fuzz input as a table file: the input is written to the target's scratch file and
// opened read-only through a block cache the way the table layer opens a table, so that a target
// only says what it reads from the open file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/errors/nxllException.h"
#include "engine/storage/nxsrBufferManager.h"
#include "tests/support/fuzz_scratch.h"

namespace testsupport {

// The candidate password every table input is opened with: seeds sealed with it (or with the
// default key) are read through their enciphered blocks.
inline constexpr char16_t kFuzzTablePassword[] = u"fuzz";

// Writes aData to aScratch, registers the table header formats, opens the file read-only
// (shared read) and adds it to aManager with the candidate kFuzzTablePassword. When the cache accepts the file, aExercise runs with
// it (block 0 already released). The engine's errors, raised while opening or out of aExercise,
// end the run quietly; any other exception passes on. In every case the file leaves aManager and
// is closed before the call returns, so one manager may serve every input.
void ExerciseTableInput(const FuzzScratchFile& aScratch, const uint8_t* aData, size_t aSize,
                        nx::storage::TnxBufferManager& aManager,
                        const std::function<void(nx::storage::TnxBaseFile&)>& aExercise);

// One step of an exercise: runs aCall; the engine's errors end the step and nothing else.
template <class F>
void FuzzStep(F&& aCall) {
  try {
    aCall();
  } catch (const nx::errors::EnxBaseException&) {
  }
}

}  // namespace testsupport
