// The engine registry: per engine family, a sorted, case-insensitive list of engine names, each
// mapping to a factory that builds an engine of that family. The same factory may stand under
// several names ("nx1xDefault" and "Static").
//
// A layer that defines an engine family instantiates the template for its base class and the
// arguments its engines are built from, and keeps one instance, e.g.
//
//   using TnxRecordEngineRegistry =
//       TnxEngineRegistry<TnxBaseRecordEngine, const TnxBaseRecordDescriptor&, TnxTransaction*,
//                         const TnxBlockAccessList&>;
//   TnxRecordEngineRegistry& RecordEngines() { static TnxRecordEngineRegistry r("Record"); return r; }
//
// Registration must run before the first table opens. Static registration objects in a static
// library are dropped by the linker unless their object file is referenced, so a layer registers
// its engines from a function that the layer itself calls (for instance from its registry
// accessor). Thread-safe.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/errors/nxllException.h"

namespace nx::structure {

namespace detail {
struct EngineNameLess {
  bool operator()(const std::string& aA, const std::string& aB) const {
    size_t n = aA.size() < aB.size() ? aA.size() : aB.size();
    for (size_t i = 0; i < n; ++i) {
      unsigned char a = static_cast<unsigned char>(aA[i]), b = static_cast<unsigned char>(aB[i]);
      if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a + 32);
      if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);
      if (a != b) return a < b;
    }
    return aA.size() < aB.size();
  }
};
}  // namespace detail

template <class TBase, class... TArgs>
class TnxEngineRegistry {
public:
  using Factory = std::function<std::unique_ptr<TBase>(TArgs...)>;

  // aFamilyWord names the family in messages ("Record", "BLOB", "autoinc").
  explicit TnxEngineRegistry(std::string aFamilyWord) : familyWord_(std::move(aFamilyWord)) {}
  TnxEngineRegistry(const TnxEngineRegistry&) = delete;
  TnxEngineRegistry& operator=(const TnxEngineRegistry&) = delete;

  const std::string& FamilyWord() const { return familyWord_; }

  // Registers aFactory under aName; returns false (and keeps the earlier entry) when the name
  // (letter case ignored) is already registered.
  bool Register(const std::string& aName, Factory aFactory) {
    std::lock_guard guard(lock_);
    return factories_.emplace(aName, std::move(aFactory)).second;
  }
  // Removes aName; false when it was not registered.
  bool Unregister(const std::string& aName) {
    std::lock_guard guard(lock_);
    return factories_.erase(aName) > 0;
  }
  bool IsRegistered(const std::string& aName) const {
    std::lock_guard guard(lock_);
    return factories_.count(aName) > 0;
  }
  // The registered names in order (letter case as registered).
  std::vector<std::string> Names() const {
    std::lock_guard guard(lock_);
    std::vector<std::string> out;
    for (const auto& entry : factories_) out.push_back(entry.first);
    return out;
  }

  // Builds the engine registered under aName with aArgs. An unregistered name fails with
  // EnxBaseRegisterableEngineException 15503 'Unknown <family> engine: "<name>"'. The caller
  // owns the engine; failures of the factory pass on.
  std::unique_ptr<TBase> CreateEngine(const std::string& aName, TArgs... aArgs) const {
    Factory factory;
    {
      std::lock_guard guard(lock_);
      auto it = factories_.find(aName);
      if (it != factories_.end()) factory = it->second;
    }
    if (!factory)
      throw nx::errors::EnxBaseRegisterableEngineException(
          0x3C8F, nx::errors::nxFormat("Unknown %s engine: \"%s\"", familyWord_.c_str(), aName.c_str()));
    return factory(std::forward<TArgs>(aArgs)...);
  }

private:
  std::string familyWord_;
  mutable std::mutex lock_;
  std::map<std::string, Factory, detail::EngineNameLess> factories_;
};

}  // namespace nx::structure
