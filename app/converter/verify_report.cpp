/*
 * Renders a finished verification report twice, as aligned text lines for people and as JSON for
 * scripts. Both forms take the counts as they stand and put the overall number of extra documents
 * into a copy of the totals, so the report itself is not changed. Lists that were cut short show
 * in the text as a remainder, while the JSON gives the listed items beside the full counts.
 */
#include "app/converter/verify_report.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace converter {
namespace {

// The columns a text takes on a terminal: its characters, not its UTF-8 bytes.
std::size_t Width(const std::string& aText) {
  // UTF-8 continuation bytes have the form 10xxxxxx, so masking with 0xC0 gives 0x80 and they are
  // not counted: "é", stored as C3 A9, has width 1.
  std::size_t width = 0;
  for (const char c : aText) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return width;
}

// An empty text means the member is absent. An empty JSON string arrives as two quotation marks,
// so the two cases stay distinct.
std::string ValueText(const std::string& aValue) { return aValue.empty() ? "(none)" : aValue; }

}  // namespace

std::string_view VerifyOutcomeName(VerifyOutcome aOutcome) {
  switch (aOutcome) {
    case VerifyOutcome::Match: return "match";
    case VerifyOutcome::Differences: return "differences";
    case VerifyOutcome::Failed: return "failed";
    case VerifyOutcome::Cancelled: return "cancelled";
  }
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler can
  // warn when a new outcome is not handled.
  return "failed";
}

std::vector<std::string> VerifyReport::Lines() const {
  using Row = std::vector<std::string>;
  std::vector<Row> rows{{"Table", "Records", "Matched", "Missing", "Different", "Extra"}};
  auto add = [&rows](const VerifiedTable& aTable, const std::string& aName) {
    rows.push_back({aName, std::to_string(aTable.records), std::to_string(aTable.matched),
                    std::to_string(aTable.missing), std::to_string(aTable.different),
                    std::to_string(aTable.extra)});
  };
  for (const VerifiedTable& table : tables) add(table, table.table);
  // Run leaves total.extra at zero. With extras of 2 and 1 in two tables and one document of no
  // table, the Total row shows 4, more than the column adds up to.
  VerifiedTable sums = total;
  sums.extra = extra;  // also the documents of no table
  add(sums, "Total");
  std::vector<std::size_t> widths(rows.front().size(), 0);
  for (const Row& row : rows)
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], Width(row[i]));
  std::vector<std::string> lines;
  for (const Row& row : rows) {
    // The name column is padded on the right, the numbers on the left. Width is used instead of
    // size(), or names with accented letters would shift their row.
    std::string line = row[0] + std::string(widths[0] - Width(row[0]), ' ');
    // Two spaces part the columns: "42" under "Records" (width 7) gets 2 + 7 - 2 = 7 spaces before
    // it.
    for (std::size_t i = 1; i < row.size(); ++i)
      line += std::string(2 + widths[i] - Width(row[i]), ' ') + row[i];
    lines.push_back(std::move(line));
  }
  for (const VerifiedTable& table : tables) {
    if (table.missing > 0) {
      std::string line = "Missing in " + table.table + ": ";
      for (std::size_t i = 0; i < table.firstMissing.size(); ++i)
        line += (i ? ", " : "") + table.firstMissing[i];
      // The list is capped by the tally: 12 missing with 5 listed ends in "and 7 more".
      if (table.missing > static_cast<int64_t>(table.firstMissing.size()))
        line += " and " + std::to_string(table.missing - static_cast<int64_t>(table.firstMissing.size())) + " more";
      lines.push_back(line);
    }
    for (const VerifiedDifference& difference : table.firstDifferent) {
      lines.push_back("Different in " + table.table + ": " + difference.id + ": " +
                      difference.member + " is " + ValueText(difference.folder) +
                      " in the folder, " + ValueText(difference.database) + " in the database");
    }
    // Each difference has a line of its own, so the remainder needs one too.
    if (table.different > static_cast<int64_t>(table.firstDifferent.size())) {
      lines.push_back("Different in " + table.table + ": " +
                      std::to_string(table.different - static_cast<int64_t>(table.firstDifferent.size())) +
                      " more");
    }
  }
  if (extra > 0) {
    std::string line = "Extra in the database: ";
    for (std::size_t i = 0; i < firstExtra.size(); ++i) line += (i ? ", " : "") + firstExtra[i];
    if (extra > static_cast<int64_t>(firstExtra.size()))
      line += " and " + std::to_string(extra - static_cast<int64_t>(firstExtra.size())) + " more";
    lines.push_back(line);
  }
  // The loop variable hides the member of the same name inside the body; this-> marks the range as
  // the member.
  for (const DamagedTable& damaged : this->damaged) {
    const std::vector<std::string> damage = DamageLines(damaged.table, damaged.damage);
    // Relies on DamageLines giving at least one line: the first gets the prefix, the rest follow
    // unchanged.
    lines.push_back("Damaged: " + damage[0]);
    lines.insert(lines.end(), damage.begin() + 1, damage.end());
  }
  if (!error.empty()) lines.push_back("Error: " + error);
  lines.push_back("Outcome: " + std::string(VerifyOutcomeName(outcome)));
  return lines;
}

std::string VerifyJson(const VerifyReport& aReport) {
  auto counts = [](const VerifiedTable& aTable) {
    nlohmann::ordered_json object;
    object["records"] = aTable.records;
    object["matched"] = aTable.matched;
    object["missing"] = aTable.missing;
    object["different"] = aTable.different;
    object["extra"] = aTable.extra;
    return object;
  };
  // The ordered type keeps members in the order they are added; plain nlohmann::json would sort
  // them by name.
  nlohmann::ordered_json json;
  json["tables"] = nlohmann::ordered_json::array();
  for (const VerifiedTable& table : aReport.tables) {
    nlohmann::ordered_json object;
    object["table"] = table.table;
    object.update(counts(table));
    object["missing_ids"] = table.firstMissing;
    object["differences"] = nlohmann::ordered_json::array();
    for (const VerifiedDifference& difference : table.firstDifferent) {
      // The library reads a braced list of pairs that each begin with a string as an object, so
      // this appends one object, not nested arrays.
      object["differences"].push_back({{"id", difference.id},
                                       {"member", difference.member},
                                       {"folder", difference.folder},
                                       {"database", difference.database}});
    }
    json["tables"].push_back(std::move(object));
  }
  VerifiedTable sums = aReport.total;
  sums.extra = aReport.extra;
  json["total"] = counts(sums);
  json["extra"] = aReport.extra;
  json["extra_ids"] = aReport.firstExtra;
  json["stored_documents"] = aReport.storedDocuments;
  json["damaged"] = nlohmann::ordered_json::array();
  for (const DamagedTable& damaged : aReport.damaged) {
    nlohmann::ordered_json object;
    object["table"] = damaged.table;
    object.update(DamageJson(damaged.damage));
    json["damaged"].push_back(std::move(object));
  }
  // Present only when there is a message, so scripts must not expect the member in every report.
  if (!aReport.error.empty()) json["error"] = aReport.error;
  json["outcome"] = VerifyOutcomeName(aReport.outcome);
  // Ids and values may hold bytes that are not valid UTF-8. The replace handler writes U+FFFD for
  // them, where the default would throw.
  return json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace converter
