/*
 * Turns the counts of a finished or broken-off run into two reports: aligned text lines for people
 * and one JSON object for scripts. Both take the status and outcome words from the same two name
 * functions and the count check from DocCountChecked, so they agree on how the run ended. Lines
 * first collects every table row as text, then measures the columns, then pads, because a column's
 * width is known only after its last row. Nothing here changes the summary; the totals are taken
 * as the run filled them in.
 */
#include "app/converter/run_summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace converter {

std::string_view OutcomeName(RunOutcome aOutcome) {
  switch (aOutcome) {
    case RunOutcome::Success: return "success";
    case RunOutcome::Failed: return "failed";
    case RunOutcome::Cancelled: return "cancelled";
  }
  // Reached when the value is none of the enumerators, which a cast can produce; such an outcome
  // counts as a failure.
  return "failed";
}

std::string_view TableStatusName(TableStatus aStatus) {
  switch (aStatus) {
    case TableStatus::Converted: return "converted";
    case TableStatus::Incomplete: return "incomplete";
    case TableStatus::NotConverted: return "not converted";
    case TableStatus::Damaged: return "damaged";
    case TableStatus::Salvaged: return "salvaged";
  }
  return "incomplete";
}

// Documents already stored are left out of the sum because they were in the database before the
// run: with 100 before, 40 accepted and 5 already stored, 140 after passes. Another client adding
// or deleting documents meanwhile makes the check fail.
bool RunSummary::DocCountChecked() const {
  return completed && docCountBefore && docCountAfter &&
         *docCountAfter - *docCountBefore == total.accepted;
}

namespace {

// The columns a text takes on a terminal: its characters, not its UTF-8 bytes.
std::size_t Width(const std::string& aText) {
  // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so "é" (C3 A9) gives 1,
  // not 2.
  std::size_t width = 0;
  for (const char c : aText) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return width;
}

std::string Seconds(double aSeconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", aSeconds);
  return text;
}

// The two early returns come first so that the counts can be dereferenced, and so that a false
// DocCountChecked further down can only mean that the numbers disagree.
std::string DocCountLine(const RunSummary& aSummary) {
  if (!aSummary.completed) return "doc_count: not checked, the run did not complete";
  if (!aSummary.docCountBefore || !aSummary.docCountAfter) {
    return "doc_count: not checked, the database's information could not be read";
  }
  const int64_t before = *aSummary.docCountBefore, after = *aSummary.docCountAfter;
  std::string line = "doc_count: " + std::to_string(before) + " before, " +
                     std::to_string(after) + " after: ";
  if (aSummary.DocCountChecked()) {
    return line + "grew by the " + std::to_string(aSummary.total.accepted) +
           " documents accepted";
  }
  return line + "changed by " + std::to_string(after - before) + ", but " +
         std::to_string(aSummary.total.accepted) + " documents were accepted";
}

}  // namespace

std::vector<std::string> RunSummary::Lines() const {
  const bool withStatus = std::any_of(tables.begin(), tables.end(), [](const TableSummary& aTable) {
    return aTable.status != TableStatus::Converted;
  });
  // The name, the numbers, and the status when some table has one to tell.
  using Row = std::vector<std::string>;
  // A row has kNumbers + 2 cells: the name at 0, the numbers at 1 to 6, the status last. A new
  // number column needs this constant, the heading and the row in add changed together.
  constexpr std::size_t kNumbers = 6;
  std::vector<Row> rows;
  rows.push_back({"Table", "Records", "Posted", "Accepted", "Already stored", "Refused",
                  "Seconds", "Status"});
  auto add = [&rows](const TableSummary& aTable, const std::string& aName, std::string aStatus) {
    if (aTable.status == TableStatus::NotConverted) {
      Row row(kNumbers + 2, "-");
      row.front() = aName;
      row.back() = std::move(aStatus);
      rows.push_back(std::move(row));
      return;
    }
    rows.push_back({aName, std::to_string(aTable.records), std::to_string(aTable.posted),
                    std::to_string(aTable.accepted), std::to_string(aTable.alreadyStored),
                    std::to_string(aTable.refused), Seconds(aTable.seconds), std::move(aStatus)});
  };
  for (const TableSummary& table : tables)
    add(table, table.table, std::string(TableStatusName(table.status)));
  add(total, "Total", std::string());

  // The status gets no width: as the last column it needs no padding.
  std::vector<std::size_t> widths(kNumbers + 1, 0);
  for (const Row& row : rows) {
    for (std::size_t i = 0; i <= kNumbers; ++i) widths[i] = std::max(widths[i], Width(row[i]));
  }
  std::vector<std::string> lines;
  for (const Row& row : rows) {
    // The name left-aligned, the numbers right-aligned, the status left-aligned, two blanks
    // between columns.
    std::string line = row[0] + std::string(widths[0] - Width(row[0]), ' ');
    for (std::size_t i = 1; i <= kNumbers; ++i) {
      // The heading is among the measured rows, so no cell is wider than its column and the
      // unsigned subtraction cannot wrap. Under "Records" (7), "42" gets 2 + 7 - 2 = 7 blanks.
      line += std::string(2 + widths[i] - Width(row[i]), ' ') + row[i];
    }
    // The total's empty status is skipped, which keeps trailing blanks off its line.
    if (withStatus && !row.back().empty()) line += "  " + row.back();
    lines.push_back(std::move(line));
  }
  if (total.Unconfirmed() > 0) {
    lines.push_back("Unconfirmed: " + std::to_string(total.Unconfirmed()) +
                    " documents were posted without an answer that says whether the server "
                    "stored them");
  }
  if (retries > 0) {
    lines.push_back("Retries: " + std::to_string(retries) +
                    " times a batch was sent again after the server failed to answer");
  }
  if (refusedEarlier > 0) {
    lines.push_back("Refused earlier: " + std::to_string(refusedEarlier) +
                    " documents were refused by an earlier run of this conversion (its report listed them)");
  }
  for (const TableSummary& table : tables) {
    if (!table.damage) continue;
    const std::vector<std::string> damage = DamageLines(table.table, *table.damage);
    // Relies on DamageLines giving at least one line: the first takes the prefix, the rest follow
    // as they are.
    lines.push_back("Damaged: " + damage[0]);
    lines.insert(lines.end(), damage.begin() + 1, damage.end());
  }
  if (!recordProblem.empty()) {
    lines.push_back("Run record: " + recordProblem +
                    "; had the run been stopped, it could not have been resumed");
  }
  lines.push_back(DocCountLine(*this));
  lines.push_back("Outcome: " + std::string(OutcomeName(outcome)));
  return lines;
}

std::string SummaryJson(const RunSummary& aSummary) {
  auto counts = [](const TableSummary& aTable) {
    nlohmann::ordered_json object;
    object["records"] = aTable.records;
    object["posted"] = aTable.posted;
    object["accepted"] = aTable.accepted;
    object["already_stored"] = aTable.alreadyStored;
    object["refused"] = aTable.refused;
    // Rounded to milliseconds: 1.23456 becomes 1235 / 1000 = 1.235.
    object["seconds"] = std::round(aTable.seconds * 1000.0) / 1000.0;
    return object;
  };
  nlohmann::ordered_json tables = nlohmann::ordered_json::array();
  for (const TableSummary& table : aSummary.tables) {
    nlohmann::ordered_json object;
    object["table"] = table.table;
    object["status"] = std::string(TableStatusName(table.status));
    // Merged in after the name and status, since ordered_json keeps the order of insertion.
    object.update(counts(table));
    if (table.damage) object["damage"] = DamageJson(*table.damage);
    tables.push_back(std::move(object));
  }
  nlohmann::ordered_json summary;
  summary["tables"] = std::move(tables);
  summary["total"] = counts(aSummary.total);
  summary["resumed"] = aSummary.resumed;
  summary["retries"] = aSummary.retries;
  summary["refused_earlier"] = aSummary.refusedEarlier;
  summary["run_record_stored"] = aSummary.recordProblem.empty();
  // False both when the counts disagree and when they could not be compared; the doc_count text
  // line tells these apart.
  summary["doc_count_checked"] = aSummary.DocCountChecked();
  summary["outcome"] = std::string(OutcomeName(aSummary.outcome));
  // Table names that are not valid UTF-8 are written with U+FFFD rather than failing.
  return summary.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace converter
