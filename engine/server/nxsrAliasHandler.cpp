/*
 * Keeps an in-memory map from alias names to folder paths, with one mutex taken by each operation
 * that reads or changes it. Callers get copies of paths and descriptors, so results stay valid
 * after the lock is released.
 */
#include "engine/server/nxsrAliasHandler.h"

#include <strings.h>

#include "platform/directory.h"

namespace nx::server {

// The map treats two names as the same key when neither sorts before the other, so "Data" and
// "DATA" collide in Add and find each other in GetPath.
bool TnxSimpleAliasHandler::LessNoCase::operator()(const std::string& a, const std::string& b) const {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

TnxResult TnxSimpleAliasHandler::GetPath(const std::string& aAlias, std::string& aPath) const {
  std::lock_guard lock(sahLock);
  auto it = sahList.find(aAlias);
  if (it == sahList.end()) return 0x271E;
  aPath = it->second.adPath;
  return 0;
}

TnxResult TnxSimpleAliasHandler::Add(const std::string& aAlias, const std::string& aPath, bool aEnforce) {
  std::lock_guard lock(sahLock);
  // Checked before the directory step, so a duplicate alias creates no folder.
  if (sahList.count(aAlias)) return 0x2719;
  if (aEnforce && !nx::platform::CanonicalDirectory(aPath) && !nx::platform::CreateDirectories(aPath))
    return 0x2403;
  sahList.emplace(aAlias, TnxAliasDescriptor{aAlias, aPath});
  return 0;
}

TnxResult TnxSimpleAliasHandler::Delete(const std::string& aAlias) {
  std::lock_guard lock(sahLock);
  auto it = sahList.find(aAlias);
  if (it == sahList.end()) return 0x271E;
  sahList.erase(it);
  return 0;
}

TnxResult TnxSimpleAliasHandler::GetList(std::vector<TnxAliasDescriptor>& aList) const {
  std::lock_guard lock(sahLock);
  aList.clear();
  for (const auto& [name, item] : sahList) aList.push_back(item);
  return 0;
}

}  // namespace nx::server
