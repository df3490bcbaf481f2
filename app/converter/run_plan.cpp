/*
 * Turns a stored run record into what a new start needs: a plan to carry on with, and a
 * description of the interrupted run to show the user. The plan's two count vectors run in step,
 * with one entry per table at the table's position in the record. Nothing here contacts the
 * server.
 */
#include "app/converter/run_plan.h"

#include <numeric>

namespace converter {

RunPlan RunPlan::Fresh(std::string aIdentity, std::size_t aTables) {
  RunPlan plan;
  plan.identity = std::move(aIdentity);
  plan.storedBefore.assign(aTables, 0);
  plan.refusedBefore.assign(aTables, 0);
  return plan;
}

RunPlan RunPlan::From(const RunRecord& aRecorded) {
  RunPlan plan;
  plan.identity = aRecorded.identity;
  plan.resumed = true;
  plan.batchesUnderWayBefore = aRecorded.parallel;
  for (const RecordedTable& table : aRecorded.tables) {
    plan.storedBefore.push_back(table.confirmed);
    plan.refusedBefore.push_back(table.refused);
  }
  return plan;
}

int64_t RunPlan::RefusedBefore() const {
  return std::accumulate(refusedBefore.begin(), refusedBefore.end(), int64_t{0});
}

InterruptedRun DescribeInterruptedRun(const RunRecord& aRecorded,
                                      std::vector<std::string> aDifferences) {
  InterruptedRun run;
  run.differences = std::move(aDifferences);
  run.stored = aRecorded.Confirmed();
  run.records = aRecorded.Records();
  for (const RecordedTable& table : aRecorded.tables) {
    // Passes over finished tables, and empty ones too (0 >= 0), so the first incomplete table
    // supplies the progress text.
    if (table.confirmed >= table.fingerprint.records) continue;
    run.progress = table.name + ": " + Grouped(table.confirmed) + " of " +
                   Grouped(table.fingerprint.records) + " records stored";
    break;
  }
  return run;
}

}  // namespace converter
