/*
 * Readies a table for output and reports what was wrong with it. OpenForOutput drives the work: it
 * opens the table, lets ReadThrough try every value, and on a failure has DamageOf turn the
 * exception into a report before it skips the table or restarts it in salvage mode. DamageJson and
 * DamageLines render that report, choosing their form by its openable and salvaged flags.
 * OpenForOutput leaves the salvage counts at their defaults, so they have to be filled in before a
 * salvaged table is reported.
 */
#include "app/converter/damaged_tables.h"

#include <nlohmann/json.hpp>

namespace converter {

std::string_view OnDamagedName(OnDamaged aPolicy) {
  switch (aPolicy) {
    case OnDamaged::Skip:
      return "skip";
    case OnDamaged::Salvage:
      return "salvage";
    case OnDamaged::Stop:
      break;
  }
  return "stop";
}

std::optional<OnDamaged> OnDamagedFromName(std::string_view aName) {
  for (OnDamaged policy : {OnDamaged::Stop, OnDamaged::Skip, OnDamaged::Salvage})
    if (OnDamagedName(policy) == aName) return policy;
  return std::nullopt;
}

TableDamage DamageOf(const RecordTable& aTable, const std::exception& aError, bool aOpenable) {
  TableDamage damage;
  damage.code = aTable.ErrorCode(aError);
  damage.message = aError.what();
  damage.openable = aOpenable;
  return damage;
}

namespace {

constexpr int kStopCheckStep = 1000;

}  // namespace

bool ReadThrough(RecordTable& aTable, const std::function<bool()>& aStop) {
  int done = 0;
  for (; !aTable.Eof(); aTable.Next()) {
    for (std::size_t i = 0; i < aTable.FieldCount(); ++i) {
      RecordField& field = aTable.Fields(i);
      // The text is dropped because the read itself is the test: a value that cannot be read
      // throws out of here to the caller.
      if (!field.IsNull()) (void)field.AsString();
    }
    // The remainder is tested first, so a table of 999 records never asks aStop and one of 2500
    // asks it twice. An empty aStop is not called.
    if (++done % kStopCheckStep == 0 && aStop && aStop()) return false;
  }
  return true;
}

std::optional<TableDamage> OpenForOutput(RecordTable& aTable, const std::string& aName, OnDamaged aPolicy,
                                         const std::function<bool()>& aStop, bool& aStopped) {
  aStopped = false;
  aTable.Close();
  aTable.SetTableName(aName);
  if (aPolicy == OnDamaged::Stop) {
    aTable.Open();
    aTable.First();
    return std::nullopt;
  }
  try {
    aTable.OpenWithoutReading();
  } catch (const std::exception& e) {
    aTable.Close();
    // Returns under Salvage too: salvage is tried only for a table that opened and then failed
    // while being read.
    return DamageOf(aTable, e, false);
  }
  std::optional<TableDamage> damage;
  try {
    aTable.First();
    if (!ReadThrough(aTable, aStop)) {
      // The table stays open wherever the reading ended. Callers must look at aStopped before they
      // take the missing damage as "ready for output".
      aStopped = true;
      return std::nullopt;
    }
    // ReadThrough has moved the table to its end, so it goes back to the first record for the
    // output.
    aTable.First();
    return std::nullopt;
  } catch (const std::exception& e) {
    // Kept from the first failure, so the report names the error of normal reading even when the
    // salvage attempt below fails as well.
    damage = DamageOf(aTable, e, true);
  }
  aTable.Close();
  if (aPolicy == OnDamaged::Skip) return damage;
  try {
    aTable.SetTableName(aName);
    aTable.OpenWithoutReading();
    aTable.StartSalvage();
    aTable.First();
    // Set last: if a step above throws, salvaged stays false while openable stays true, and
    // DamageLines reports a plain "skipped".
    damage->salvaged = true;
  } catch (const std::exception&) {
    aTable.Close();  // the table cannot even be salvaged: it is skipped
  }
  return damage;
}

nlohmann::ordered_json DamageJson(const TableDamage& aDamage) {
  nlohmann::ordered_json report;
  report["code"] = aDamage.code;
  report["error"] = aDamage.message;
  report["salvaged"] = aDamage.salvaged;
  if (aDamage.salvaged) {
    report["records_salvaged"] = aDamage.counts.salvaged;
    if (aDamage.counts.Lost())
      report["records_lost"] = *aDamage.counts.Lost();
    else
      report["records_lost"] = "unknown";
    report["damaged_blocks"] = aDamage.counts.damagedBlocks;
    report["blob_fields_emptied"] = aDamage.counts.blobsEmptied;
  }
  return report;
}

std::string DamagedBlocksText(const std::vector<uint32_t>& aBlocks) {
  if (aBlocks.empty()) return "none";
  std::string text;
  for (std::size_t i = 0; i < aBlocks.size(); ++i) text += (i ? "," : "") + std::to_string(aBlocks[i]);
  return text;
}

std::vector<std::string> DamageLines(const std::string& aTable, const TableDamage& aDamage) {
  std::string verdict;
  if (!aDamage.openable) {
    verdict = "cannot be salvaged (its header or dictionary cannot be read): skipped";
  } else if (!aDamage.salvaged) {
    verdict = "skipped";
  } else {
    const SalvageCounts& c = aDamage.counts;
    verdict = "salvaged " + std::to_string(c.salvaged) + " records, lost " +
              (c.Lost() ? std::to_string(*c.Lost()) : std::string("unknown")) + ", damaged blocks " +
              DamagedBlocksText(c.damagedBlocks) + ", BLOB fields emptied " + std::to_string(c.blobsEmptied);
  }
  return {aTable + ": " + verdict, "  " + aDamage.message};
}

}  // namespace converter
