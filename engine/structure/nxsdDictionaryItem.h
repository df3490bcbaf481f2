// Base of every data-dictionary descriptor: an item in the dictionary's tree.
//
// A dictionary is a tree of descriptors. Each item knows its parent, keeps a (non-owning) list of
// the items created under it, its free custom strings, an ID unique within its dictionary and an
// optional constraint name. Ownership: the typed members of each descriptor own their parts
// (std::unique_ptr); parts that a class does not name as a member (for instance a field's default
// value and validations) are owned through OwnPart(). Destroying an item destroys what it owns and
// unregisters it from its parent.
//
// Class identity: every concrete descriptor class carries a TnxDescriptorClass (name, base class,
// family, factory), declared with NX_DESCRIPTOR_CLASS in the class and defined with
// NX_DEFINE_DESCRIPTOR_CLASS in its .cpp. The stored dictionary names classes by these names; the
// registry (nxsdDescriptorRegistry.h) finds them per family.
//
// Read-only: a dictionary made read-only (TnxDataDictionary::MakeReadOnly) is handed to engines
// as a const reference; structural changes (adding or dropping parts) check CheckReadOnly() and
// fail with 15500 on a read-only tree.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nx::structure {

class TnxDictionaryItem;
class TnxReader;
class TnxLocaleDescriptor;

// Registry lists a descriptor class can belong to.
enum class TnxDescriptorFamily {
  None,
  Files, File, Locale, Stream, Record, RecordCompression, Heap, BlockHeap, Blob, AutoInc,
  Fields, Field, DefaultValue, Validations, Validation, Indices, Index, Key, KeyField,
  Custom, CustomList, Tables, NestedTable, Filter,
  Reference, TargetCursor, Source, Action, FulltextIndex, TokenExtractor, TokenFilter, TokenIndex,
  Table,
};

// Run-time class information of a descriptor class (static, lives for the whole program).
struct TnxDescriptorClass {
  using Factory = std::unique_ptr<TnxDictionaryItem> (*)(TnxDictionaryItem* aParent);

  const char* Name;                 // registered name = class name
  const TnxDescriptorClass* Base;   // nullptr for TnxDictionaryItem
  TnxDescriptorFamily Family;       // registry list the class is looked up in
  Factory Create;                   // nullptr when the class is built another way (fields)

  // True when this class is aClass or derives from it.
  bool InheritsFrom(const TnxDescriptorClass& aClass) const;
};

#define NX_DESCRIPTOR_CLASS()                                                       \
 public:                                                                            \
  static const ::nx::structure::TnxDescriptorClass& StaticClass();                  \
  const ::nx::structure::TnxDescriptorClass& GetClass() const override {            \
    return StaticClass();                                                           \
  }

// In a .cpp inside namespace nx::structure. Name must be constructible from (TnxDictionaryItem*).
#define NX_DEFINE_DESCRIPTOR_CLASS(Name, BaseName, FamilyValue)                     \
  const ::nx::structure::TnxDescriptorClass& Name::StaticClass() {                  \
    static const ::nx::structure::TnxDescriptorClass info{                          \
        #Name, &BaseName::StaticClass(), FamilyValue,                               \
        [](::nx::structure::TnxDictionaryItem* aParent)                             \
            -> std::unique_ptr<::nx::structure::TnxDictionaryItem> {                \
          return std::make_unique<Name>(aParent);                                   \
        }};                                                                         \
    return info;                                                                    \
  }

// For classes without a (parent) constructor or that are abstract.
#define NX_DEFINE_DESCRIPTOR_CLASS_NOFACTORY(Name, BaseName, FamilyValue)           \
  const ::nx::structure::TnxDescriptorClass& Name::StaticClass() {                  \
    static const ::nx::structure::TnxDescriptorClass info{                          \
        #Name, &BaseName::StaticClass(), FamilyValue, nullptr};                     \
    return info;                                                                    \
  }

class TnxDictionaryItem {
public:
  // Registers the item as a child of aParent (if any); under a TnxDataDictionary the item takes
  // the dictionary's next ID.
  explicit TnxDictionaryItem(TnxDictionaryItem* aParent = nullptr);
  virtual ~TnxDictionaryItem();
  TnxDictionaryItem(const TnxDictionaryItem&) = delete;
  TnxDictionaryItem& operator=(const TnxDictionaryItem&) = delete;

  static const TnxDescriptorClass& StaticClass();
  virtual const TnxDescriptorClass& GetClass() const { return StaticClass(); }
  const char* ClassName() const { return GetClass().Name; }
  bool IsA(const TnxDescriptorClass& aClass) const { return GetClass().InheritsFrom(aClass); }

  TnxDictionaryItem* Parent() const { return diParent; }
  const std::vector<TnxDictionaryItem*>& Childs() const { return diChilds; }
  int32_t ID() const { return diID; }
  void SetID(int32_t aID) { diID = aID; }
  const std::vector<std::string>& CustomStrings() const { return diCustomStrings; }
  std::vector<std::string>& CustomStrings() { return diCustomStrings; }
  const std::string& ConstraintName() const { return diConstraintName; }
  void SetConstraintName(std::string aName) { diConstraintName = std::move(aName); }
  bool CacheActive() const { return diCacheActive; }

  // Fails with 15500 "The data dictionary is read only" when the tree is read-only.
  void CheckReadOnly() const;
  // True when the dictionary this item belongs to is read-only (false outside a dictionary).
  virtual bool IsReadOnly() const;
  // Version of the dictionary the item lies in (1..4), 0 outside a dictionary.
  virtual int32_t GetDictionaryVersion() const;
  // Hands out the next item ID (the dictionary's counter; 0 outside a dictionary).
  virtual int32_t NextID();

  // Freezes derived values (record length, code pages, name hashes) in this item and every child
  // item; DeactivateCache drops them.
  virtual void ActivateCache();
  virtual void DeactivateCache();

  // The descriptor of class aType belonging to this item: the item itself, a part it answers for,
  // or (asked upwards) a part of an ancestor. aFrom is the item the question came from (nullptr
  // on the first call). Returns false and leaves aDescriptor nullptr when none is found.
  virtual bool FindRelatedDescriptorOfType(const TnxDescriptorClass& aType,
                                           const TnxDictionaryItem*& aDescriptor,
                                           const TnxDictionaryItem* aFrom = nullptr) const;
  // Same, failing with 8712 "No related Descriptor of type %s could be found".
  const TnxDictionaryItem& GetRelatedDescriptorOfType(const TnxDescriptorClass& aType) const;

  // Reads this class's stored body (item header first, then base parts, then own part).
  virtual void LoadFromReader(TnxReader& aReader);
  // Validates the item and its parts (aForBuild: for building a new table); failures raise.
  virtual void CheckValid(bool aForBuild);

  // Parts owned by the item beyond its typed members; OwnPart returns the raw pointer, which
  // stays valid until the part is dropped or the item destroyed.
  TnxDictionaryItem* OwnPart(std::unique_ptr<TnxDictionaryItem> aPart);
  void DropPart(const TnxDictionaryItem* aPart);
  // The first owned part (OwnPart) of class aClass or a subclass, or nullptr.
  TnxDictionaryItem* FindPart(const TnxDescriptorClass& aClass) const;

  // Reads the stored item header (version 1..3, else 15498; custom strings; ID; constraint name).
  void ReadItemHeader(TnxReader& aReader);

protected:
  void AddChild(TnxDictionaryItem* aChild);
  void RemoveChild(TnxDictionaryItem* aChild);

  TnxDictionaryItem* diParent = nullptr;
  std::vector<TnxDictionaryItem*> diChilds;
  std::vector<std::string> diCustomStrings;
  int32_t diID = 0;
  std::string diConstraintName;
  bool diCacheActive = false;

private:
  std::vector<std::unique_ptr<TnxDictionaryItem>> diOwnedParts;
};

// Base of the descriptors that may carry their own locale (table, field, key field). The used
// locale is the own one, else the nearest one up the tree.
class TnxLocalizedDictionaryItem : public TnxDictionaryItem {
public:
  explicit TnxLocalizedDictionaryItem(TnxDictionaryItem* aParent = nullptr);
  ~TnxLocalizedDictionaryItem() override;

  static const TnxDescriptorClass& StaticClass();
  const TnxDescriptorClass& GetClass() const override { return StaticClass(); }

  // Own locale descriptor or nullptr; valid while the item lives and the locale is not replaced.
  TnxLocaleDescriptor* LocaleDescriptor() const { return ldiLocaleDescriptor.get(); }
  // Replaces the own locale descriptor (nullptr removes it). Checks read-only.
  void SetLocaleDescriptor(std::unique_ptr<TnxLocaleDescriptor> aLocale);
  // Creates a fresh own locale descriptor, replacing any earlier one.
  TnxLocaleDescriptor& CreateLocaleDescriptor();
  // Own locale, else the nearest one up the tree (frozen while the cache is active), or nullptr.
  const TnxLocaleDescriptor* GetUsedLocaleDescriptor() const;
  // Storage code page of the used locale (0 without one); frozen while the cache is active.
  uint32_t GetStorageCodePage() const;

  void ActivateCache() override;
  void DeactivateCache() override;
  bool FindRelatedDescriptorOfType(const TnxDescriptorClass& aType,
                                   const TnxDictionaryItem*& aDescriptor,
                                   const TnxDictionaryItem* aFrom = nullptr) const override;
  void CheckValid(bool aForBuild) override;

  // Reads the stored locale part: Integer = 1; Boolean; if True class name (locale) and body.
  void ReadLocalePart(TnxReader& aReader);

protected:
  std::unique_ptr<TnxLocaleDescriptor> ldiLocaleDescriptor;
  const TnxLocaleDescriptor* ldiCachedLocaleDescriptor = nullptr;
  uint32_t ldiCachedStorageCodePage = 0;
};

}  // namespace nx::structure
