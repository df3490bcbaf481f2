/*
 * Holds a table's list of named custom descriptors and rebuilds it from the stored dictionary.
 * LoadFromReader takes the list with its own header, while ReadEntries can also be called alone by
 * a reader that has already taken the count. The list owns its entries, so pointers handed out by
 * CustomDescriptor end with the next ReadEntries.
 */
#include "engine/structure/nxsdCustomDescriptors.h"

#include "engine/structure/nxsdDescriptorRegistry.h"
#include "engine/structure/nxsdReader.h"

namespace nx::structure {

using F = TnxDescriptorFamily;

NX_DEFINE_DESCRIPTOR_CLASS(TnxBaseCustomDescriptor, TnxDictionaryItem, F::Custom)
NX_DEFINE_DESCRIPTOR_CLASS(TnxCustomDescsDescriptor, TnxDictionaryItem, F::CustomList)

TnxBaseCustomDescriptor::TnxBaseCustomDescriptor(TnxDictionaryItem* aParent) : TnxDictionaryItem(aParent) {}

TnxCustomDescsDescriptor::TnxCustomDescsDescriptor(TnxDictionaryItem* aParent) : TnxDictionaryItem(aParent) {}

TnxBaseCustomDescriptor* TnxCustomDescsDescriptor::CustomDescriptor(int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= CustomCount()) return nullptr;
  return customs_[static_cast<size_t>(aIndex)].get();
}

void TnxCustomDescsDescriptor::LoadFromReader(TnxReader& aReader) {
  ReadItemHeader(aReader);
  aReader.ExpectOne();
  ReadEntries(aReader, aReader.ReadInteger());
}

void TnxCustomDescsDescriptor::ReadEntries(TnxReader& aReader, int32_t aCount) {
  customs_.clear();
  for (int32_t i = 0; i < aCount; ++i) {
    const TnxDescriptorClass& cls = ReadClassName(aReader, F::Custom, "CustomDescriptor");
    std::string name = aReader.ReadString();
    auto c = CreateDescriptor<TnxBaseCustomDescriptor>(cls, this, "CustomDescriptor");
    // The name is stored ahead of the body and is set before the body loads. The entry joins the
    // list only afterwards, so a failed load leaves just the complete entries before it.
    c->bcdName = name;
    c->LoadFromReader(aReader);
    customs_.push_back(std::move(c));
  }
}

void TnxCustomDescsDescriptor::CheckValid(bool aForBuild) {
  for (auto& c : customs_) c->CheckValid(aForBuild);
}

}  // namespace nx::structure
