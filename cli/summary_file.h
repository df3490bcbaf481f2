// The --summary-json file of a command: written whole or not at all. The text goes to a new file
// beside it, which then replaces it in one step, so that a script never reads a half-written
// summary and a run stopped at any moment leaves the earlier file or none, never an empty one.
#pragma once

#include <string>

#include "cli/cli_context.h"

namespace cli {

class SummaryFile {
public:
  // Checks that a file can be created at aPath (UsageError "cannot write the summary file F:
  // <reason>"); an empty path means no summary file.
  explicit SummaryFile(std::string aPath);

  // Replaces the file with aText and a line break; false, with a message on standard error,
  // when it cannot.
  bool Write(const std::string& aText) const;

  // Removes a file left at the path by an earlier run (nothing of this run is to be had).
  void Remove() const;

  // Registers with aResult that a run that cannot start removes a file left at the path that
  // aOption received (the summary of an earlier run would otherwise pass for this one's).
  static void RemoveWhenCannotStart(const CLI::Option* aOption, CommandResult& aResult);

private:
  std::string path_;
};

}  // namespace cli
