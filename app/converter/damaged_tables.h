// Damaged tables: what a run does with a table that fails while it is read (stop the run, skip
// the table, or salvage its sound records), and the reading-through that finds out before any
// document of the table goes out.
//
// With skip or salvage a table is read through first, every field of every record as text, as
// the output would read it, without keeping anything (memory stays flat); only a table that
// reads whole goes out through normal reading. A table that fails is skipped, or read once more
// by the salvage reader alone, so no record is ever written or posted twice.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/converter/record_source.h"

namespace converter {

enum class OnDamaged { Stop, Skip, Salvage };

// "stop", "skip", "salvage".
std::string_view OnDamagedName(OnDamaged aPolicy);
// The policy of a name as OnDamagedName gives it; none for another text.
std::optional<OnDamaged> OnDamagedFromName(std::string_view aName);

// Why normal reading of a table failed and what salvage reading made of it.
struct TableDamage {
  int32_t code = 0;       // the engine's result code; 0 when the failure was not the engine's
  std::string message;    // the error's text
  bool openable = true;   // false: the table's header or dictionary could not be read
  bool salvaged = false;  // the table's documents came from the salvage reader
  SalvageCounts counts;   // of the salvage reading (when salvaged)
};

// The error aError that aTable's source threw, as a damage report.
TableDamage DamageOf(const RecordTable& aTable, const std::exception& aError, bool aOpenable);

// Reads every field of every record from the current one on, as the output would read them,
// keeping nothing; false when aStop (may be empty, asked every 1000 records) ended it first.
// Throws what reading throws.
bool ReadThrough(RecordTable& aTable, const std::function<bool()>& aStop);

// Opens table aName on aTable and makes it ready for output under aPolicy:
// - stop: opened and positioned on the first record; errors pass on as before;
// - skip, salvage: opened (a failure is the table's damage, with openable false) and read
//   through; a table that reads whole is positioned on its first record again; one that fails
//   is left closed (skip) or positioned on the first record of the salvage reader (salvage).
// Returns the damage when the table failed; aStop (may be empty) is asked every 1000 records
// of the reading-through and, when it answers true, ends it: aStopped := true, no damage.
std::optional<TableDamage> OpenForOutput(RecordTable& aTable, const std::string& aName, OnDamaged aPolicy,
                                         const std::function<bool()>& aStop, bool& aStopped);

// {"code", "error", "salvaged", and when salvaged "records_salvaged", "records_lost" (a number
// or "unknown"), "damaged_blocks": [...], "blob_fields_emptied"}.
nlohmann::ordered_json DamageJson(const TableDamage& aDamage);

// "4,7", or "none" for no blocks.
std::string DamagedBlocksText(const std::vector<uint32_t>& aBlocks);

// What became of a damaged table, in two lines: "Orders: skipped", "Orders: cannot be salvaged
// (...): skipped" or "Orders: salvaged N records, lost N|unknown, damaged blocks 4,7|none, BLOB
// fields emptied N"; then the error that stopped its normal reading, indented.
std::vector<std::string> DamageLines(const std::string& aTable, const TableDamage& aDamage);

}  // namespace converter
