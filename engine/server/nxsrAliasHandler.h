// The engine's alias handler: names for data folders, so that a database can be opened by
// alias name instead of by path. The converter defines none; it opens its folder by path.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/server/nxsrErrors.h"
#include "engine/server/nxsrStateComponent.h"

namespace nx::server {

struct TnxAliasDescriptor {
  std::string adAlias;
  std::string adPath;
};

// Alias names compared without regard to case; each name once.
class TnxSimpleAliasHandler : public TnxComponent {
public:
  explicit TnxSimpleAliasHandler(std::string aName = {}) : TnxComponent(std::move(aName)) {}
  const char* ClassName() const override { return "TnxSimpleAliasHandler"; }
  const char* DisplayCaption() const { return "Aliases"; }

  // The stored path of aAlias, or 0x271E for an unknown alias.
  TnxResult GetPath(const std::string& aAlias, std::string& aPath) const;
  // 0x2719 for an existing alias; with aEnforce, a directory that cannot be created: 0x2403.
  TnxResult Add(const std::string& aAlias, const std::string& aPath, bool aEnforce);
  // 0x271E for an unknown alias.
  TnxResult Delete(const std::string& aAlias);
  // All aliases, sorted by name ignoring case.
  TnxResult GetList(std::vector<TnxAliasDescriptor>& aList) const;

private:
  struct LessNoCase {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  mutable std::mutex sahLock;
  std::map<std::string, TnxAliasDescriptor, LessNoCase> sahList;
};

}  // namespace nx::server
