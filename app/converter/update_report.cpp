/*
 * Turns a finished or broken-off update report into the two forms it is given out in, text lines
 * and JSON. Both read the same report and change nothing in it. The text sizes its first column to
 * the longest table name before it formats a row, so the heading, the rows and the sum line up.
 * Its later sections appear only where the report has something for them, while the JSON has the
 * same keys for every report.
 */
#include "app/converter/update_report.h"

#include <cstdio>

#include <nlohmann/json.hpp>

namespace converter {
namespace {

// Seven right-aligned numbers follow the name. Their widths must stay those of the heading in
// Lines(): "    Records" there is eleven characters, one for the space after the name and ten for
// the number.
std::string Row(const UpdatedTable& aTable, std::size_t aNameWidth) {
  char numbers[160];
  std::snprintf(numbers, sizeof numbers, "%10lld %10lld %8lld %8lld %8lld %8lld %9.2f",
                static_cast<long long>(aTable.records), static_cast<long long>(aTable.unchanged),
                static_cast<long long>(aTable.added), static_cast<long long>(aTable.updated),
                static_cast<long long>(aTable.deleted), static_cast<long long>(aTable.refused),
                aTable.seconds);
  std::string name = aTable.table;
  // The larger of the two sizes is taken because resize to a smaller one would cut the name.
  name.resize(std::max(aNameWidth, name.size()), ' ');
  return name + " " + numbers;
}

nlohmann::json TableJson(const UpdatedTable& aTable) {
  return {{"table", aTable.table},     {"records", aTable.records}, {"unchanged", aTable.unchanged},
          {"added", aTable.added},     {"updated", aTable.updated}, {"deleted", aTable.deleted},
          {"refused", aTable.refused}, {"seconds", aTable.seconds}};
}

}  // namespace

std::string_view UpdateOutcomeName(UpdateOutcome aOutcome) {
  switch (aOutcome) {
    case UpdateOutcome::Success: return "success";
    case UpdateOutcome::Failed: return "failed";
    case UpdateOutcome::Cancelled: return "cancelled";
    case UpdateOutcome::Planned: return "planned";
  }
  // Reached only by a value outside the enumerators.
  return "failed";
}

std::vector<std::string> UpdateReport::Lines() const {
  std::vector<std::string> lines;
  // Five is the length of both "Table" and "Total", so neither label outgrows the column when all
  // table names are shorter.
  std::size_t width = 5;
  for (const UpdatedTable& table : tables) width = std::max(width, table.table.size());
  std::string head = "Table";
  head.resize(width, ' ');
  lines.push_back(head + "    Records  Unchanged    Added  Updated  Deleted  Refused   Seconds");
  for (const UpdatedTable& table : tables) lines.push_back(Row(table, width));
  // A copy, since the sum carries no label of its own and this method must leave the report as it
  // is.
  UpdatedTable sum = total;
  sum.table = "Total";
  lines.push_back(Row(sum, width));
  if (dryRun) {
    lines.push_back("Dry run: nothing was written. The update would make these writes:");
    if (planned.empty()) lines.push_back("  (none)");
    for (const std::string& write : planned) lines.push_back("  " + write);
  }
  // The number here is the length of the list, which may be capped; the Refused column has the
  // full count.
  if (!refusedWrites.empty()) {
    lines.push_back("Refused documents (first " + std::to_string(refusedWrites.size()) + "):");
    for (const RefusedWrite& write : refusedWrites) lines.push_back("  " + write.id + ": " + write.reason);
  }
  if (!dryRun && !tables.empty()) {
    if (readWhole) {
      lines.push_back("Database read document by document (no usable ledger of stored documents).");
    } else {
      lines.push_back("Database read through the ledger of stored documents (ids and revisions);");
      lines.push_back("  " + std::to_string(documentsRead) + " documents it does not know read whole.");
    }
  }
  if (checked) {
    if (checkFailures == 0) {
      lines.push_back("Check: the " + std::to_string(checkedDocuments) +
                      " documents written read back as written.");
    } else {
      lines.push_back("Check: " + std::to_string(checkFailures) + " of the " +
                      std::to_string(checkedDocuments) + " documents written do not read back as written:");
      for (const std::string& problem : checkProblems) lines.push_back("  " + problem);
    }
    // Matches() also asks for no refusals: with one document refused and no check failure, the
    // check line above reports success and this one still says the database does not match.
    lines.push_back(Matches() ? "The database now matches the folder."
                              : "The database does not match the folder.");
  }
  if (!error.empty()) lines.push_back("Error: " + error);
  lines.push_back("Outcome: " + std::string(UpdateOutcomeName(outcome)));
  return lines;
}

std::string UpdateJson(const UpdateReport& aReport) {
  nlohmann::json json;
  json["dry_run"] = aReport.dryRun;
  json["tables"] = nlohmann::json::array();
  for (const UpdatedTable& table : aReport.tables) json["tables"].push_back(TableJson(table));
  json["total"] = TableJson(aReport.total);
  json["refused"] = nlohmann::json::array();
  for (const RefusedWrite& write : aReport.refusedWrites)
    json["refused"].push_back({{"id", write.id}, {"reason", write.reason}});
  json["planned"] = aReport.planned;
  json["read_whole"] = aReport.readWhole;
  json["documents_read_whole"] = aReport.documentsRead;
  // Null tells a script that no check was made, which zero failures would not.
  json["check"] = aReport.checked ? nlohmann::json{{"documents", aReport.checkedDocuments},
                                                   {"failures", aReport.checkFailures},
                                                   {"first_failures", aReport.checkProblems}}
                                  : nlohmann::json();
  json["matches"] = aReport.Matches();
  json["error"] = aReport.error;
  json["outcome"] = UpdateOutcomeName(aReport.outcome);
  // Names and server messages may hold bytes that are not valid UTF-8; the replace handler
  // substitutes them where the default one would throw.
  return json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace converter
