// The document-server options of the commands that talk to the server: the base URL, the user
// name, and where the password comes from. The password is never taken from the command line
// and never printed.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace cli {

constexpr const char* kPasswordVariable = "OSTRIVEL5TO6_PASSWORD";

struct ServerOptions {
  std::string url;
  std::string user;
  std::string passwordFile;
};

// Adds --url (required), --user and --password-file to a command.
void AddServerOptions(CLI::App& aCommand, ServerOptions& aOptions);

// Checks the options after parsing: a URL with a user name or password in it is refused (the
// password belongs in the environment or a file). Throws UsageError.
void CheckServerOptions(const ServerOptions& aOptions);

// The password: the contents of --password-file without its final line break when given, else
// the environment variable OSTRIVEL5TO6_PASSWORD, else empty. Throws UsageError when the file
// cannot be read.
std::string ReadPassword(const ServerOptions& aOptions);

}  // namespace cli
