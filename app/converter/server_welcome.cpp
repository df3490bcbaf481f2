/*
 * Recognises the server's welcome and session documents in the body of an answer; a body that is
 * not JSON yields false or an empty name, not an exception.
 */
#include "app/converter/server_welcome.h"

#include <nlohmann/json.hpp>

namespace converter {

bool IsWelcomeDocument(std::string_view aBody) {
  const nlohmann::json answer = nlohmann::json::parse(aBody, nullptr, /*allow_exceptions=*/false);
  if (!answer.is_object() || !answer.contains("version")) return false;
  for (const auto& member : answer.items()) {
    // Searching backwards from position 0 tests the beginning of the text only.
    if (member.value().is_string() && member.value().get<std::string>().rfind("Welcome", 0) == 0)
      return true;
  }
  return false;
}

std::string SessionUserName(std::string_view aBody) {
  const nlohmann::json answer = nlohmann::json::parse(aBody, nullptr, /*allow_exceptions=*/false);
  if (!answer.is_object()) return std::string();
  const auto context = answer.find("userCtx");
  if (context == answer.end() || !context->is_object()) return std::string();
  const auto name = context->find("name");
  // CouchDB gives a null name for an anonymous session, which ends as empty here.
  return name != context->end() && name->is_string() ? name->get<std::string>() : std::string();
}

}  // namespace converter
