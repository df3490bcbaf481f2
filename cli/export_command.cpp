// ostrivel5to6-cli export --data-folder DIR [--tables A,B] --output FILE|-: writes the documents
// that convert would post, one per line (JSON Lines), tables in the order of the folder's table
// list, records in reading order. Nothing is sent anywhere. The data folder is only read, except
// that transaction journals left in it by an interrupted writer are recovered when it is opened;
// standard error says which were applied, discarded or left in place, and why.
//
// Progress (tables, records) is drawn on standard error when it is a terminal, else nothing is.
//
// Exit status: 0 when every chosen table was written; 1 when reading failed (the documents of
// the records read before the failure stay written, the engine's message goes to stderr);
// 2 for usage errors (an unknown table, an output file that cannot be written).
#include "cli/export_command.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

#include "app/converter/json_encoding.h"
#include "app/data_folder/data_folder.h"
#include "cli/cli_context.h"
#include "cli/table_choice.h"

namespace cli {

void ExportTables(converter::RecordDatabase& aDatabase, converter::RecordTable& aTable,
                  const std::vector<std::string>& aTables, const std::function<void(const std::string&)>& aWriteLine,
                  TerminalFrontEnd& aProgress) {
  try {
    aDatabase.SetActive(true);
    const int total = static_cast<int>(aTables.size());
    for (int number = 1; number <= total; ++number) {
      aTable.Close();
      aTable.SetTableName(aTables[static_cast<size_t>(number - 1)]);
      aTable.Open();
      aTable.First();
      aProgress.ShowTable(number, total, aTable.TableName(), aTable.RecordCount());
      int done = 0;
      while (!aTable.Eof()) {
        aWriteLine(converter::RecordToJson(aTable));
        aTable.Next();
        if (++done % kExportProgressStep == 0 || aTable.Eof()) aProgress.ShowRecords(done);
      }
    }
  } catch (...) {
    aProgress.EndProgress();
    throw;
  }
  aProgress.EndProgress();
}

namespace {

struct ExportOptions {
  SharedOptions shared;
  std::vector<std::string> tables;  // empty: every table of the folder
  std::string output;
};

// A file (or standard output for "-") written through a large buffer; closes itself.
class OutputFile {
public:
  explicit OutputFile(const std::string& aPath) {
    // The C library ignores the size when it is to allocate the buffer itself, so it is given
    // one: its own for a file, one that outlives the exit-time flush for standard output.
    if (aPath == "-") {
      static char standardOutputBuffer[kBufferSize];
      file_ = stdout;
      std::setvbuf(file_, standardOutputBuffer, _IOFBF, kBufferSize);
    } else {
      file_ = std::fopen(aPath.c_str(), "wb");
      if (!file_) throw UsageError("the output file " + aPath + " cannot be written");
      owned_ = true;
      std::setvbuf(file_, buffer_.get(), _IOFBF, kBufferSize);
    }
  }
  ~OutputFile() {
    if (owned_) std::fclose(file_);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void WriteLine(const std::string& aText) {
    if (std::fwrite(aText.data(), 1, aText.size(), file_) != aText.size() || std::fputc('\n', file_) == EOF)
      throw std::runtime_error("writing the output failed");
  }
  void Flush() {
    if (std::fflush(file_) != 0) throw std::runtime_error("writing the output failed");
  }

private:
  static constexpr std::size_t kBufferSize = std::size_t{1} << 20;
  std::unique_ptr<char[]> buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
  std::FILE* file_ = nullptr;
  bool owned_ = false;
};

int RunExport(const ExportOptions& aOptions) {
  std::error_code error;
  if (!std::filesystem::is_directory(aOptions.shared.dataFolder, error)) {
    throw UsageError("the data folder " + aOptions.shared.dataFolder + " does not exist or is not a folder");
  }
  std::unique_ptr<app::DataFolder> folder;
  std::vector<std::string> tables;
  try {
    folder = app::OpenDataFolder(aOptions.shared.Folder());
    app::PrintJournalRecovery(*folder, std::cerr);
    tables = ChooseTables(folder->TableNames(), aOptions.tables);
  } catch (const UsageError&) {
    throw;
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return kExitFailure;
  }

  OutputFile output(aOptions.output);
  TerminalFrontEnd progress(RunInputs{}, nullptr);
  try {
    ExportTables(folder->Database(), folder->Table(), tables,
                 [&](const std::string& aDocument) { output.WriteLine(aDocument); }, progress);
    output.Flush();
  } catch (const std::exception& e) {
    try {
      output.Flush();
    } catch (const std::exception&) {
    }
    std::cerr << e.what() << std::endl;
    return kExitFailure;
  }
  return kExitSuccess;
}

}  // namespace

void RegisterExportCommand(CLI::App& aApp, CommandResult& aResult) {
  auto options = std::make_shared<ExportOptions>();
  CLI::App* command =
      aApp.add_subcommand("export", "Write the documents of a data folder's tables as JSON Lines");
  AddSharedOptions(*command, options->shared)->required();
  command->add_option("--tables", options->tables, "Tables to export (default: all)")->delimiter(',');
  command->add_option("--output", options->output, "File to write, or - for standard output")->required();
  command->callback([options, &aResult] { aResult.exitStatus = RunExport(*options); });
}

}  // namespace cli
