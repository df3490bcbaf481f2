// The one line that shows how far a run is: the current table and tables begun of all, records
// done of all chosen tables, the share, the current rate and the time left. Pure formatting:
// the caller measures the rate and the terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace cli {

struct ProgressFacts {
  std::string table;
  int tablesDone = 0;  // tables begun, the current one included
  int tablesTotal = 0;
  int64_t recordsDone = 0;
  std::optional<int64_t> recordsTotal;  // nothing when not known: no share and no time left
  std::optional<double> rate;         // records per second; nothing while it is not known yet
  std::optional<double> secondsLeft;  // nothing while it is not known yet
};

// The line for a terminal aColumns wide (0: unlimited, as in a log):
//   Tables 3/12  Records 1417500/6000000  23.6%  41250 rec/s  1m51s left  Customers
// It takes at most aColumns - 1 columns (a character in the last column makes some terminals
// wrap), so narrower terminals get shorter forms: the table name shortened or left out, then
// "3/12  1417500/6000000  23.6%  41250/s  1m51s left", then fewer of those, and at the last the
// share alone, cut to the width.
std::string ProgressLine(const ProgressFacts& aFacts, int aColumns);

// The columns aText takes (UTF-8 code points; the names shown are not of double width).
std::size_t Columns(const std::string& aText);

}  // namespace cli
