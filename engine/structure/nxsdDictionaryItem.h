// Base of every data-dictionary descriptor: an item in the dictionary's tree.
// (First outline; the dictionary completes it with children, custom strings and the stored form.)
#pragma once

#include <cstdint>

namespace nx::structure {

class TnxDictionaryItem {
public:
  explicit TnxDictionaryItem(TnxDictionaryItem* aParent = nullptr) : diParent(aParent) {}
  virtual ~TnxDictionaryItem() = default;
  TnxDictionaryItem(const TnxDictionaryItem&) = delete;
  TnxDictionaryItem& operator=(const TnxDictionaryItem&) = delete;

  TnxDictionaryItem* Parent() const { return diParent; }
  int32_t ID() const { return diID; }

protected:
  TnxDictionaryItem* diParent = nullptr;
  int32_t diID = 0;
};

}  // namespace nx::structure
