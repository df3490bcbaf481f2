// How a Start carries on from what the target database records of earlier runs (run_record.h):
// the conversion's identity, from which the ids of records without an "id" field derive; per
// table the records that are stored already; and whether it finishes an interrupted run, whose
// batches may have been under way at once when it stopped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/converter/front_end.h"
#include "app/converter/run_record.h"

namespace converter {

struct RunPlan {
  std::string identity;
  bool resumed = false;                 // it finishes an interrupted run
  std::vector<int64_t> storedBefore;    // per chosen table: records confirmed stored earlier
  std::vector<int64_t> refusedBefore;   // per chosen table: of them, refused
  int batchesUnderWayBefore = 1;        // the most batches an earlier run had under way at once

  // A new conversion of aTables tables under aIdentity: nothing stored yet.
  static RunPlan Fresh(std::string aIdentity, std::size_t aTables);
  // Carries on from aRecorded, a record of the same tables: its identity and what it stored.
  static RunPlan From(const RunRecord& aRecorded);

  int64_t RefusedBefore() const;
};

// The user's view of aRecorded, an unfinished run, beside this run's aDifferences from it.
InterruptedRun DescribeInterruptedRun(const RunRecord& aRecorded,
                                      std::vector<std::string> aDifferences);

}  // namespace converter
