#include "cli/summary_file.h"

#include <iostream>

#include "platform/file.h"

namespace cli {

SummaryFile::SummaryFile(std::string aPath) : path_(std::move(aPath)) {
  if (path_.empty()) return;
  if (const int error = nx::platform::TryCreateBeside(path_)) {
    throw UsageError("cannot write the summary file " + path_ + ": " +
                     nx::platform::OsErrorText(error));
  }
}

bool SummaryFile::Write(const std::string& aText) const {
  if (path_.empty()) return true;
  const int error = nx::platform::ReplaceFileWhole(path_, aText + '\n');
  if (error == 0) return true;
  std::cerr << "The summary could not be written to " << path_ << ": "
            << nx::platform::OsErrorText(error) << std::endl;
  return false;
}

void SummaryFile::Remove() const {
  if (!path_.empty() && nx::platform::RegularFileSize(path_)) nx::platform::DeleteFile(path_);
}

void SummaryFile::RemoveWhenCannotStart(const CLI::Option* aOption, CommandResult& aResult) {
  aResult.onCannotStart.push_back([aOption] {
    // The raw text given on the command line: the option's variable may not be set yet when
    // parsing failed.
    for (const std::string& path : aOption->results()) {
      if (!path.empty() && nx::platform::RegularFileSize(path)) nx::platform::DeleteFile(path);
    }
  });
}

}  // namespace cli
