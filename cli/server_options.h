// The document-server options of the commands that talk to the server: the base URL, the user
// name, where the password comes from, and a CA file to trust. The password is never taken from
// the command line and never printed; once read from the environment it is removed from it, so
// that no process started later inherits it.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "cli/terminal_front_end.h"

namespace cli {

constexpr const char* kPasswordVariable = "OSTRIVEL5TO6_PASSWORD";

struct ServerOptions {
  std::string url;
  std::string user;
  std::string passwordFile;
  std::string caFile;
};

// Adds --url (required), --user, --password-file and --ca-file to a command.
void AddServerOptions(CLI::App& aCommand, ServerOptions& aOptions);

// The run inputs that name the server: URL, user, password and CA file. A URL that is not a
// valid http or https address, or one with a user name or password in it, is refused (the
// password belongs in the environment or a file). The password is the contents of
// --password-file without its final line break when given, else the environment variable
// OSTRIVEL5TO6_PASSWORD; the variable is removed from the process's environment either way.
// Throws UsageError for such a URL, a user name without any password, or a password file or CA
// file that cannot be read.
RunInputs ServerRunInputs(const ServerOptions& aOptions);

}  // namespace cli
