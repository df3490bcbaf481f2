/*
 * Maps a document id to its table's number through two indexes that Set fills together, by name
 * and by digits. Owner tries the name prefixes first and the digits only when no prefix is known.
 */
#include "app/converter/document_owners.h"

#include "app/converter/document_ids.h"

namespace converter {

DocumentOwners::DocumentOwners(const std::vector<std::string>& aFolderTables, int aNumber) {
  for (const std::string& name : aFolderTables) Set(name, aNumber);
}

void DocumentOwners::Set(const std::string& aTable, int aNumber) {
  byName_[aTable] = aNumber;
  byDigits_[ClientIdTableDigits(aTable)] = aNumber;
}

int DocumentOwners::Owner(const std::string& aId) const {
  // Cuts at the last dash first: with tables A and A-B, "A-B-7" finds A-B. Stopping at 0 keeps
  // dash - 1 from wrapping.
  for (std::size_t dash = aId.rfind('-'); dash != std::string::npos && dash > 0;
       dash = aId.rfind('-', dash - 1)) {
    const auto found = byName_.find(aId.substr(0, dash));
    if (found != byName_.end()) return found->second;
  }
  const std::string_view digits = ClientIdTableDigitsOf(aId);
  if (!digits.empty()) {
    const auto found = byDigits_.find(std::string(digits));
    if (found != byDigits_.end()) return found->second;
  }
  return kNoTable;
}

std::optional<int> DocumentOwners::NumberOf(const std::string& aTable) const {
  const auto found = byName_.find(aTable);
  if (found == byName_.end()) return std::nullopt;
  return found->second;
}

}  // namespace converter
