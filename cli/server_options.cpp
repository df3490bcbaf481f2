#include "cli/server_options.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

#include "app/converter/base_url.h"
#include "cli/cli_context.h"

namespace cli {

void AddServerOptions(CLI::App& aCommand, ServerOptions& aOptions) {
  aCommand.add_option("--url", aOptions.url, "Base URL of the document server")->required();
  aCommand.add_option("--user", aOptions.user, "User name for the document server");
  aCommand.add_option("--password-file", aOptions.passwordFile,
                      "File holding the server password (else $OSTRIVEL5TO6_PASSWORD)");
  aCommand.add_option("--ca-file", aOptions.caFile,
                      "PEM file of a certificate authority to trust besides the system's "
                      "(server certificates are always verified)");
}

namespace {

void CheckServerOptions(const ServerOptions& aOptions) {
  const std::string problem = converter::BaseUrlProblem(aOptions.url);
  if (!problem.empty()) throw UsageError("--url " + aOptions.url + ": " + problem);
  // scheme://user:password@host...: the part before the first "/" after the scheme.
  const std::size_t scheme = aOptions.url.find("://");
  const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const std::size_t end = aOptions.url.find_first_of("/?#", start);
  const std::string authority = aOptions.url.substr(start, end == std::string::npos ? end : end - start);
  if (authority.find('@') != std::string::npos) {
    throw UsageError(
        "--url must not hold credentials; give the user with --user and the password in $" +
        std::string(kPasswordVariable) + " or --password-file");
  }
}

// The password from --password-file, else from the environment; nothing when neither gives
// one. The variable leaves the environment either way.
std::optional<std::string> ReadPassword(const ServerOptions& aOptions) {
  const char* fromEnvironment = std::getenv(kPasswordVariable);
  std::optional<std::string> environmentPassword;
  if (fromEnvironment) environmentPassword = fromEnvironment;
  ::unsetenv(kPasswordVariable);
  if (!aOptions.passwordFile.empty()) {
    CheckReadableFile("password file", aOptions.passwordFile);
    std::ifstream in(aOptions.passwordFile, std::ios::binary);
    if (!in) throw UsageError("cannot read the password file " + aOptions.passwordFile);
    std::string password((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!password.empty() && password.back() == '\n') password.pop_back();
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return password;
  }
  return environmentPassword;
}

}  // namespace

RunInputs ServerRunInputs(const ServerOptions& aOptions) {
  CheckServerOptions(aOptions);
  RunInputs inputs;
  inputs.url = aOptions.url;
  inputs.username = aOptions.user;
  const std::optional<std::string> password = ReadPassword(aOptions);
  if (!aOptions.user.empty() && !password) {
    throw UsageError("--user " + aOptions.user + " was given without a password: put it in $" +
                     std::string(kPasswordVariable) + " or in a file named by --password-file");
  }
  inputs.password = password.value_or(std::string());
  if (!aOptions.caFile.empty()) CheckReadableFile("CA file", aOptions.caFile);
  inputs.caFile = aOptions.caFile;
  return inputs;
}

}  // namespace cli
