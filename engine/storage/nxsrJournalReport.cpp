/*
 * Words one recovery record as a single English line: the outcome picks the sentence, and the
 * helpers supply the journal kind and a block count with its singular or plural.
 */
#include "engine/storage/nxsrJournalReport.h"

namespace nx::storage {

namespace {

std::string KindText(uint32_t aKind) {
  switch (aKind) {
    case jkCommit: return "commit journal";
    case jkRollback: return "rollback journal";
    // The field is a plain number, so kind 0 and values outside the enum both end here.
    default: return "journal of before- and after-images";
  }
}

std::string BlocksText(uint32_t aCount) { return std::to_string(aCount) + (aCount == 1 ? " block" : " blocks"); }

}  // namespace

std::string nxJournalRecoveryText(const TnxJournalRecovery& aRecovery) {
  std::string text = "Transaction journal " + aRecovery.journal;
  switch (aRecovery.outcome) {
    case TnxJournalOutcome::Applied:
      return text + " applied (" + KindText(aRecovery.kind) + "): " + BlocksText(aRecovery.blocksWritten) +
             " written from its " + (aRecovery.redo ? "after-images" : "before-images");
    case TnxJournalOutcome::Discarded:
      return text + " discarded: it is incomplete, the interrupted writer had not changed any table";
    case TnxJournalOutcome::LeftInPlace:
      break;
  }
  text += " left in place: " + aRecovery.reason;
  // A count above zero means that recovery failed partway; with 1 the line ends in "(1 block had
  // been written before)".
  if (aRecovery.blocksWritten > 0)
    text += " (" + BlocksText(aRecovery.blocksWritten) + " had been written before)";
  return text;
}

}  // namespace nx::storage
