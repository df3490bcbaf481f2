// ostrivel5to6-cli tables --data-folder DIR: the tables of a data folder as the engine lists
// them (the table files, without extension, sorted ignoring case; invalid names and system
// tables left out), one name per line. A folder without tables is a usage error; engine failures
// print the engine's error text on stderr and give exit status 1.
//
// With --check every chosen table (--tables, default all) is read through as export reads it,
// without writing anything anywhere (journals are not recovered), and one line per table says
// "ok", or the error that stops its reading and what salvage reading would save of it. Exit
// status 1 when some table is damaged.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/converter/damaged_tables.h"
#include "app/data_folder/data_folder.h"
#include "cli/cli_context.h"
#include "cli/engine_folder.h"
#include "cli/table_choice.h"
#include "engine/errors/nxllException.h"

namespace cli {
namespace {

struct TablesOptions {
  SharedOptions shared;
  bool check = false;
  std::vector<std::string> tables;  // empty: every table of the folder
};

int RunList(const SharedOptions& aOptions) {
  try {
    EngineFolder folder(aOptions.dataFolder, aOptions.maxRamMegabytes, aOptions.tablePasswords);
    std::vector<std::string> names;
    EngineFolder::Check(folder.Database().TableGetList(names));
    RequireTables(names, aOptions.dataFolder);
    for (const std::string& name : names) std::cout << name << '\n';
    std::cout.flush();
    return kExitSuccess;
  } catch (const nx::errors::EnxBaseException& e) {
    std::cerr << e.Message() << std::endl;
    return kExitFailure;
  }
}

// What salvage reading would save of a damaged table: "Orders: damaged: salvage would save N
// records, lose N, damaged blocks 4,7, BLOB fields emptied N" (or "cannot be salvaged"), then
// the error that stops its normal reading, indented.
std::string CheckLines(const std::string& aTable, const converter::TableDamage& aDamage) {
  std::string line = aTable + ": damaged: ";
  if (!aDamage.salvaged) {
    line += "cannot be salvaged";
  } else {
    const converter::SalvageCounts& c = aDamage.counts;
    line += "salvage would save " + std::to_string(c.salvaged) + " records, lose " +
            (c.Lost() ? std::to_string(*c.Lost()) : std::string("an unknown number")) + ", damaged blocks " +
            converter::DamagedBlocksText(c.damagedBlocks) + ", BLOB fields emptied " + std::to_string(c.blobsEmptied);
  }
  return line + "\n  " + aDamage.message;
}

int RunCheck(const TablesOptions& aOptions) {
  CheckDataFolder(aOptions.shared.dataFolder);
  app::DataFolderOptions folderOptions = aOptions.shared.Folder();
  folderOptions.readOnly = true;
  std::unique_ptr<app::DataFolder> folder;
  std::vector<std::string> tables;
  try {
    folder = app::OpenDataFolder(folderOptions);
    const std::vector<std::string> folderTables = folder->TableNames();
    RequireTables(folderTables, aOptions.shared.dataFolder);
    tables = ChooseTables(folderTables, aOptions.tables);
    folder->Database().SetActive(true);
  } catch (const UsageError&) {
    throw;
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return kExitFailure;
  }
  bool damaged = false;
  converter::RecordTable& table = folder->Table();
  for (const std::string& name : tables) {
    bool stopped = false;
    std::optional<converter::TableDamage> damage;
    try {
      damage = converter::OpenForOutput(table, name, converter::OnDamaged::Salvage, nullptr, stopped);
      if (damage && damage->salvaged) {
        converter::ReadThrough(table, nullptr);
        damage->counts = table.Salvage();
      }
    } catch (const std::exception& e) {
      damage = converter::DamageOf(table, e, true);
    }
    table.Close();
    if (!damage) {
      std::cout << name << ": ok\n";
      continue;
    }
    damaged = true;
    std::cout << CheckLines(name, *damage) << '\n';
  }
  std::cout.flush();
  return damaged ? kExitFailure : kExitSuccess;
}

}  // namespace

void RegisterTablesCommand(CLI::App& aApp, CommandResult& aResult) {
  auto options = std::make_shared<TablesOptions>();
  CLI::App* command = aApp.add_subcommand("tables", "List the tables of a data folder");
  AddSharedOptions(*command, options->shared, kReadingOptions);
  command->add_flag("--check", options->check,
                    "Read every table through (nothing is written) and say per table \"ok\" or its error "
                    "and what salvage would save");
  command->add_option("--tables", options->tables,
                      "Tables to check, a comma-separated list such as Orders,Customers (default: all)")
      ->delimiter(',');
  command->callback([options, &aResult] {
    aResult.exitStatus = options->check ? RunCheck(*options) : RunList(options->shared);
  });
}

}  // namespace cli
