#include "app/converter/document_match.h"

#include <nlohmann/json.hpp>

namespace converter {

bool SameDocument(std::string_view aPosted, std::string_view aStored) {
  nlohmann::json posted = nlohmann::json::parse(aPosted, nullptr, /*allow_exceptions=*/false);
  nlohmann::json stored = nlohmann::json::parse(aStored, nullptr, /*allow_exceptions=*/false);
  if (!posted.is_object() || !stored.is_object()) return false;
  posted.erase("_rev");
  stored.erase("_rev");
  return posted == stored;  // objects compare by their members, not their order
}

std::string DocumentIdOf(std::string_view aDocument) {
  const nlohmann::json document =
      nlohmann::json::parse(aDocument, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return std::string();
  const auto id = document.find("_id");
  return id != document.end() && id->is_string() ? id->get<std::string>() : std::string();
}

}  // namespace converter
