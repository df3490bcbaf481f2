// What the journal check did with each transaction journal it found in a data folder: applied,
// discarded or left in place, and why. The folder keeps the report of its check so that the
// client components and the front ends can show it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/errors/nxllException.h"

namespace nx::storage {

// The kind stored in a journal's header, and the kind a journal engine class answers.
enum TnxJournalKind : uint32_t {
  jkUndetermined = 0,  // the writer kept before- and after-images
  jkCommit = 1,        // after-images: recovery redoes the transaction
  jkRollback = 2,      // before-images: recovery undoes it
};

enum class TnxJournalOutcome : uint8_t {
  Applied,      // its images were written into the table files and the journal was deleted
  Discarded,    // incomplete: the writer stopped before it changed any table; deleted unapplied
  LeftInPlace,  // not recovered (see the reason); the tables hold what the writer left
};

struct TnxJournalRecovery {
  std::string journal;  // the journal's file name in the folder, e.g. "20.n$2"
  TnxJournalOutcome outcome = TnxJournalOutcome::LeftInPlace;
  uint32_t kind = jkUndetermined;  // as stored in its header (once the header was read)
  bool complete = false;           // the header's complete flag (once the header was read)
  bool redo = false;               // the images applied: after-images (redo) or before-images
  uint32_t blocksWritten = 0;      // images written into table files
  nx::errors::TnxResult errorCode = 0;  // left in place after a failure: its code
  std::string reason;                   // left in place: why, as a sentence or the engine's message
};

using TnxJournalReport = std::vector<TnxJournalRecovery>;

// The outcome as one line for the user, e.g.
//   Transaction journal 20.n$2 applied (commit journal): 2 blocks written from its after-images
//   Transaction journal 21.n$2 discarded: it is incomplete, the interrupted writer had not changed any table
//   Transaction journal 22.n$2 left in place: <reason>
std::string nxJournalRecoveryText(const TnxJournalRecovery& aRecovery);

}  // namespace nx::storage
