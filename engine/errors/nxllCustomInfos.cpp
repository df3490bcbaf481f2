/*
 * Keeps the pairs in a vector searched linearly with exact, case-sensitive name comparison. Set
 * avoids duplicates, so the first match is the only one. Value answers empty both for an absent
 * name and a stored empty value; Has tells them apart.
 */
#include "engine/errors/nxllCustomInfos.h"

#include <algorithm>

namespace nx::errors {

void TnxCustomInfos::Set(const std::string& aName, const std::string& aValue) {
  for (auto& item : items_)
    if (item.first == aName) {
      item.second = aValue;
      return;
    }
  items_.emplace_back(aName, aValue);
}

std::string TnxCustomInfos::Value(const std::string& aName) const {
  for (const auto& item : items_)
    if (item.first == aName) return item.second;
  return {};
}

bool TnxCustomInfos::Has(const std::string& aName) const {
  return std::any_of(items_.begin(), items_.end(), [&](const auto& i) { return i.first == aName; });
}

void TnxCustomInfos::Remove(const std::string& aName) {
  items_.erase(std::remove_if(items_.begin(), items_.end(), [&](const auto& i) { return i.first == aName; }),
               items_.end());
}

}  // namespace nx::errors
