// Name-keyed registries of the storage engine families (stream, heap, block heap, ...): each
// family maps case-insensitive engine names to a factory of its engine class. Engine units
// register their classes at start-up; a table's header or dictionary names the engine to use.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace nx::storage {

template <class Factory>
class TnxEngineRegistry {
public:
  // Registers (or replaces) aFactory under aName.
  void Register(std::string_view aName, Factory aFactory) {
    std::lock_guard guard(lock_);
    factories_[Key(aName)] = std::move(aFactory);
  }
  void Unregister(std::string_view aName) {
    std::lock_guard guard(lock_);
    factories_.erase(Key(aName));
  }
  // The factory registered under aName, or an empty one.
  Factory Find(std::string_view aName) const {
    std::lock_guard guard(lock_);
    auto it = factories_.find(Key(aName));
    return it == factories_.end() ? Factory{} : it->second;
  }

private:
  static std::string Key(std::string_view aName) {
    std::string key(aName);
    for (auto& c : key)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return key;
  }
  mutable std::mutex lock_;
  std::map<std::string, Factory> factories_;
};

}  // namespace nx::storage
