/*
 * Registers --progress-every and later applies it to the reporter; the range check refuses values
 * under 0.1, so an aSeconds left at 0 means the option was not given.
 */
#include "cli/progress_option.h"

namespace cli {

void AddProgressOption(CLI::App& aCommand, double& aSeconds) {
  aCommand
      .add_option("--progress-every", aSeconds,
                  "Print the progress (tables, records, share, rate, time left) as a plain line "
                  "on standard error every SECONDS, also when it is not a terminal")
      ->type_name("SECONDS")
      ->check(CLI::Range(0.1, 86400.0));
}

void ApplyProgressOption(ProgressReporter& aReporter, double aSeconds) {
  if (aSeconds > 0) aReporter.PlainEvery(aSeconds);
}

}  // namespace cli
