// --progress-every SECONDS, of the commands that run through tables (convert, export, verify):
// on a terminal the progress line is drawn in place without it; with it the same information is
// printed as a plain line every SECONDS on standard error, terminal or not (for logs of long
// runs). Not on a terminal and without it, nothing is shown.
#pragma once

#include <CLI/CLI.hpp>

#include "cli/progress_reporter.h"

namespace cli {

// aSeconds stays 0 unless the option is given.
void AddProgressOption(CLI::App& aCommand, double& aSeconds);
// Sets aReporter to plain lines when aSeconds > 0; leaves it as it is otherwise.
void ApplyProgressOption(ProgressReporter& aReporter, double aSeconds);

}  // namespace cli
