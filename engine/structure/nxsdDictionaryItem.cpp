/*
 * Implements the tree that descriptors form: construction links an item to its parent and
 * destruction unlinks it again. Questions about the read-only state, the version and the next ID
 * climb the parent chain until an override answers or the root gives a default. Switching the
 * cache runs the other way, from an item down to its children. Localised items build on this by
 * using their own locale or the nearest one above, and they hold that answer while the cache is
 * active.
 */
#include "engine/structure/nxsdDictionaryItem.h"

#include <algorithm>

#include "engine/errors/nxllException.h"
#include "engine/structure/nxsdDescriptorRegistry.h"
#include "engine/structure/nxsdLocaleDescriptor.h"
#include "engine/structure/nxsdReader.h"

namespace nx::structure {

using nx::errors::EnxBaseDictionaryException;
using nx::errors::nxFormat;

// Walks the Base chain and compares addresses, not names, so each class must have a single static
// record.
bool TnxDescriptorClass::InheritsFrom(const TnxDescriptorClass& aClass) const {
  for (const TnxDescriptorClass* c = this; c; c = c->Base)
    if (c == &aClass) return true;
  return false;
}

const TnxDescriptorClass& TnxDictionaryItem::StaticClass() {
  static const TnxDescriptorClass info{"TnxDictionaryItem", nullptr, TnxDescriptorFamily::None,
                                       nullptr};
  return info;
}

// The ID comes from the parent's virtual NextID and so from the nearest ancestor that overrides
// it. An item without a parent keeps ID 0.
TnxDictionaryItem::TnxDictionaryItem(TnxDictionaryItem* aParent) : diParent(aParent) {
  if (diParent) {
    diParent->AddChild(this);
    diID = diParent->NextID();
  }
}

TnxDictionaryItem::~TnxDictionaryItem() {
  // Owned parts go first, while diChilds still exists, because a part created under this item
  // calls RemoveChild on it when destroyed. Children still listed afterwards are owned elsewhere;
  // they lose their parent pointer so that they do not call back into a dead item.
  diOwnedParts.clear();
  for (TnxDictionaryItem* child : diChilds) child->diParent = nullptr;
  if (diParent) diParent->RemoveChild(this);
}

void TnxDictionaryItem::AddChild(TnxDictionaryItem* aChild) { diChilds.push_back(aChild); }

void TnxDictionaryItem::RemoveChild(TnxDictionaryItem* aChild) {
  auto it = std::find(diChilds.begin(), diChilds.end(), aChild);
  if (it != diChilds.end()) diChilds.erase(it);
}

void TnxDictionaryItem::CheckReadOnly() const {
  if (IsReadOnly()) throw EnxBaseDictionaryException(0x3C8C);
}

bool TnxDictionaryItem::IsReadOnly() const { return diParent && diParent->IsReadOnly(); }

int32_t TnxDictionaryItem::GetDictionaryVersion() const {
  return diParent ? diParent->GetDictionaryVersion() : 0;
}

int32_t TnxDictionaryItem::NextID() { return diParent ? diParent->NextID() : 0; }

void TnxDictionaryItem::ActivateCache() {
  for (TnxDictionaryItem* child : diChilds) child->ActivateCache();
  diCacheActive = true;
}

void TnxDictionaryItem::DeactivateCache() {
  for (TnxDictionaryItem* child : diChilds) child->DeactivateCache();
  diCacheActive = false;
}

// Tests the item itself, then its owned parts, then asks the parent. IsA lets subclasses match
// too. Passing this upwards as aFrom keeps the parent from testing again a part that has just been
// searched.
bool TnxDictionaryItem::FindRelatedDescriptorOfType(const TnxDescriptorClass& aType,
                                                    const TnxDictionaryItem*& aDescriptor,
                                                    const TnxDictionaryItem* aFrom) const {
  aDescriptor = nullptr;
  if (IsA(aType)) {
    aDescriptor = this;
    return true;
  }
  for (const auto& part : diOwnedParts)
    if (part.get() != aFrom && part->IsA(aType)) {
      aDescriptor = part.get();
      return true;
    }
  if (diParent) return diParent->FindRelatedDescriptorOfType(aType, aDescriptor, this);
  return false;
}

const TnxDictionaryItem& TnxDictionaryItem::GetRelatedDescriptorOfType(
    const TnxDescriptorClass& aType) const {
  const TnxDictionaryItem* found = nullptr;
  if (!FindRelatedDescriptorOfType(aType, found) || !found)
    throw EnxBaseDictionaryException(
        0x2208, nxFormat("No related Descriptor of type %s could be found", aType.Name));
  return *found;
}

// Version 1 holds just the strings, version 2 adds the ID and version 3 the constraint name. For
// version 1 the ID given at construction stays. Loading replaces earlier strings instead of adding
// to them.
void TnxDictionaryItem::ReadItemHeader(TnxReader& aReader) {
  int32_t version = aReader.ReadVersion(1, 3);
  diCustomStrings.clear();
  aReader.ReadListBegin();
  while (!aReader.EndOfList()) diCustomStrings.push_back(aReader.ReadString());
  if (version >= 2) diID = aReader.ReadInteger();
  if (version >= 3) diConstraintName = aReader.ReadString();
}

void TnxDictionaryItem::LoadFromReader(TnxReader& aReader) { ReadItemHeader(aReader); }

void TnxDictionaryItem::CheckValid(bool) {}

// Growing the vector moves the unique_ptrs, not the parts, so pointers returned earlier stay
// valid. The part's parent is not set here; it is the one given when the part was constructed.
TnxDictionaryItem* TnxDictionaryItem::OwnPart(std::unique_ptr<TnxDictionaryItem> aPart) {
  CheckReadOnly();
  diOwnedParts.push_back(std::move(aPart));
  return diOwnedParts.back().get();
}

// Erasing the entry destroys the part. A pointer that is not owned here is ignored.
void TnxDictionaryItem::DropPart(const TnxDictionaryItem* aPart) {
  CheckReadOnly();
  auto it = std::find_if(diOwnedParts.begin(), diOwnedParts.end(),
                         [&](const auto& p) { return p.get() == aPart; });
  if (it != diOwnedParts.end()) diOwnedParts.erase(it);
}

TnxDictionaryItem* TnxDictionaryItem::FindPart(const TnxDescriptorClass& aClass) const {
  for (const auto& part : diOwnedParts)
    if (part->IsA(aClass)) return part.get();
  return nullptr;
}

// --- localised items ---------------------------------------------------------------------------

const TnxDescriptorClass& TnxLocalizedDictionaryItem::StaticClass() {
  static const TnxDescriptorClass info{"TnxLocalizedDictionaryItem",
                                       &TnxDictionaryItem::StaticClass(),
                                       TnxDescriptorFamily::None, nullptr};
  return info;
}

TnxLocalizedDictionaryItem::TnxLocalizedDictionaryItem(TnxDictionaryItem* aParent)
    : TnxDictionaryItem(aParent) {}

// Defined where TnxLocaleDescriptor is a complete type, because unique_ptr cannot delete the
// merely forward-declared type that the header knows.
TnxLocalizedDictionaryItem::~TnxLocalizedDictionaryItem() = default;

void TnxLocalizedDictionaryItem::SetLocaleDescriptor(std::unique_ptr<TnxLocaleDescriptor> aLocale) {
  CheckReadOnly();
  ldiLocaleDescriptor = std::move(aLocale);
}

TnxLocaleDescriptor& TnxLocalizedDictionaryItem::CreateLocaleDescriptor() {
  CheckReadOnly();
  // Dropping the old locale first means that one created under this item has left the child list
  // before the new one joins it.
  ldiLocaleDescriptor.reset();
  ldiLocaleDescriptor = std::make_unique<TnxLocaleDescriptor>(this);
  return *ldiLocaleDescriptor;
}

// Climbs from the item to the root. A localised item is asked for its typed member, any other item
// for an owned part. A field without its own locale under a table that has one thus gets the
// table's.
const TnxLocaleDescriptor* NearestLocaleDescriptor(const TnxDictionaryItem* aItem) {
  for (const TnxDictionaryItem* item = aItem; item; item = item->Parent()) {
    if (item->IsA(TnxLocalizedDictionaryItem::StaticClass())) {
      const auto* loc = static_cast<const TnxLocalizedDictionaryItem*>(item)->LocaleDescriptor();
      if (loc) return loc;
    } else if (auto* part = item->FindPart(TnxLocaleDescriptor::StaticClass())) {
      return static_cast<const TnxLocaleDescriptor*>(part);
    }
  }
  return nullptr;
}

const TnxLocaleDescriptor* TnxLocalizedDictionaryItem::GetUsedLocaleDescriptor() const {
  if (diCacheActive) return ldiCachedLocaleDescriptor;
  return NearestLocaleDescriptor(this);
}

uint32_t TnxLocalizedDictionaryItem::GetStorageCodePage() const {
  if (diCacheActive) return ldiCachedStorageCodePage;
  const TnxLocaleDescriptor* loc = GetUsedLocaleDescriptor();
  return loc ? loc->GetStorageCodePage() : 0;
}

void TnxLocalizedDictionaryItem::ActivateCache() {
  // The search is called directly because GetUsedLocaleDescriptor would return the old cached
  // answer if the cache were already active.
  ldiCachedLocaleDescriptor = NearestLocaleDescriptor(this);
  ldiCachedStorageCodePage = ldiCachedLocaleDescriptor ? ldiCachedLocaleDescriptor->GetStorageCodePage() : 0;
  TnxDictionaryItem::ActivateCache();
}

void TnxLocalizedDictionaryItem::DeactivateCache() {
  // The flag falls before the cached values are cleared, so the getters are back to the live
  // search by then.
  TnxDictionaryItem::DeactivateCache();
  ldiCachedLocaleDescriptor = nullptr;
  ldiCachedStorageCodePage = 0;
}

bool TnxLocalizedDictionaryItem::FindRelatedDescriptorOfType(const TnxDescriptorClass& aType,
                                                             const TnxDictionaryItem*& aDescriptor,
                                                             const TnxDictionaryItem* aFrom) const {
  // The own locale is a typed member, not an owned part, so the base search would miss it.
  if (ldiLocaleDescriptor && ldiLocaleDescriptor.get() != aFrom && ldiLocaleDescriptor->IsA(aType)) {
    aDescriptor = ldiLocaleDescriptor.get();
    return true;
  }
  return TnxDictionaryItem::FindRelatedDescriptorOfType(aType, aDescriptor, aFrom);
}

void TnxLocalizedDictionaryItem::CheckValid(bool aForBuild) {
  if (ldiLocaleDescriptor) ldiLocaleDescriptor->CheckValid(aForBuild);
}

void TnxLocalizedDictionaryItem::ReadLocalePart(TnxReader& aReader) {
  ldiLocaleDescriptor = ReadLocalePartOf(aReader, this);
}

}  // namespace nx::structure
