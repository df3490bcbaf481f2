// Custom descriptors of a table: the named entries of its custom list. The base custom descriptor
// carries only its name; the referential-integrity, audit and full-text descriptors
// (nxsdOptionalDescriptors.h) are custom descriptors too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/structure/nxsdDictionaryItem.h"

namespace nx::structure {

class TnxBaseCustomDescriptor : public TnxDictionaryItem {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxBaseCustomDescriptor(TnxDictionaryItem* aParent = nullptr);
  std::string bcdName;
};

class TnxCustomDescsDescriptor : public TnxDictionaryItem {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxCustomDescsDescriptor(TnxDictionaryItem* aParent = nullptr);
  int32_t CustomCount() const { return static_cast<int32_t>(customs_.size()); }
  TnxBaseCustomDescriptor* CustomDescriptor(int32_t aIndex) const;
  // Appends a custom descriptor of class T named aName and returns it.
  template <class T>
  T* AddCustom(const std::string& aName) {
    CheckReadOnly();
    auto c = std::make_unique<T>(this);
    c->bcdName = aName;
    T* raw = c.get();
    customs_.push_back(std::move(c));
    return raw;
  }
  // Header; Integer = 1; entries.
  void LoadFromReader(TnxReader& aReader) override;
  // aCount entries: class name (custom), name, body.
  void ReadEntries(TnxReader& aReader, int32_t aCount);
  void CheckValid(bool aForBuild) override;

private:
  std::vector<std::unique_ptr<TnxBaseCustomDescriptor>> customs_;
};

}  // namespace nx::structure
