// The reading loop of the export command, apart from its option handling, so that what export
// writes and draws can be checked without a data folder or a terminal.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/converter/damaged_tables.h"
#include "app/converter/record_source.h"
#include "cli/terminal_front_end.h"

namespace cli {

// Records between two updates of the progress line (as many as the conversion posts at once).
inline constexpr int kExportProgressStep = 500;

// Activates aDatabase and hands every record of aTables (in that order, read through aTable) to
// aRecord, with aTable on the record. When aProgress is shown, it is first given the records of
// all of aTables (each opened once for its count); it shows each table as it opens and its records
// every kExportProgressStep records and at the table's end; the line is cleared at the end, also
// when reading fails. aStop, asked at the same points, ends the reading early when it answers
// true; the result is then false. Raises what opening, reading or aRecord raises; the records
// handed over before stay handed over.
//
// aOnDamaged says what a table that fails does (damaged_tables.h): with skip or salvage every
// table is read through before its first record is handed over, and aDamaged (may be empty)
// hears of every table that failed, after its salvaged records were handed over.
bool ExportTables(converter::RecordDatabase& aDatabase, converter::RecordTable& aTable,
                  const std::vector<std::string>& aTables,
                  const std::function<void(converter::RecordTable&)>& aRecord,
                  TerminalFrontEnd& aProgress, const std::function<bool()>& aStop = nullptr,
                  converter::OnDamaged aOnDamaged = converter::OnDamaged::Stop,
                  const std::function<void(const std::string&, const converter::TableDamage&)>& aDamaged = nullptr);

}  // namespace cli
