/*
 * Keeps one process-wide table that leads from a descriptor family and a name to a static class
 * record, so that stored class names can be turned into objects. Callers reach the table through
 * TheRegistry, which builds and fills it on the first call, and then hold its mutex while they
 * search or change it. ReadClassName joins the pieces for loading: it takes a name from the
 * reader, looks it up with FindDescriptorClass and raises an error when the lookup gives nullptr.
 * The table stores bare pointers, so a registered class record must outlive its entry.
 */
#include "engine/structure/nxsdDescriptorRegistry.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "engine/errors/nxllException.h"
#include "engine/structure/nxsdDataDictionary.h"

namespace nx::structure {

using nx::errors::EnxBaseDictionaryException;
using nx::errors::EnxBaseRegisterableDescriptorException;
using nx::errors::nxFormat;

// Folds just A to Z by adding 32, so the result does not depend on the locale, and bytes above 127
// must match exactly. The folding has to stay the same as in NoCaseLess.
bool SameTextNoCase(std::string_view aA, std::string_view aB) {
  if (aA.size() != aB.size()) return false;
  for (size_t i = 0; i < aA.size(); ++i) {
    unsigned char a = static_cast<unsigned char>(aA[i]), b = static_cast<unsigned char>(aB[i]);
    if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);
    if (a != b) return false;
  }
  return true;
}

namespace {

// Orders the map keys so that "TnxFileDescriptor" and "tnxfiledescriptor" are one key. Comparing
// as unsigned char places bytes above 127 after the ASCII letters, whatever the signedness of
// char.
struct NoCaseLess {
  bool operator()(const std::string& aA, const std::string& aB) const {
    return std::lexicographical_compare(aA.begin(), aA.end(), aB.begin(), aB.end(), [](char x, char y) {
      auto lx = static_cast<unsigned char>(x >= 'A' && x <= 'Z' ? x + 32 : x);
      auto ly = static_cast<unsigned char>(y >= 'A' && y <= 'Z' ? y + 32 : y);
      return lx < ly;
    });
  }
};

using FamilyList = std::map<std::string, const TnxDescriptorClass*, NoCaseLess>;

struct Registry {
  std::mutex lock;
  std::map<TnxDescriptorFamily, FamilyList> families;
};

// The caller must hold the lock, or be the thread that is still building the registry. emplace
// leaves an existing entry untouched, so a duplicate name throws without changing the earlier
// mapping.
void AddLocked(Registry& aRegistry, const TnxDescriptorClass& aClass, std::string_view aName) {
  std::string name(aName.empty() ? std::string_view(aClass.Name) : aName);
  auto& list = aRegistry.families[aClass.Family];
  if (!list.emplace(name, &aClass).second)
    throw EnxBaseRegisterableDescriptorException(
        0x2719, nxFormat("Descriptor class already registered: %s", name.c_str()));
}

void RegisterStandardClasses(Registry& aRegistry) {
  const TnxDescriptorClass* classes[] = {
      &TnxFilesDescriptor::StaticClass(),
      &TnxFileDescriptor::StaticClass(),
      &TnxLocaleDescriptor::StaticClass(),
      &TnxBaseStreamDescriptor::StaticClass(),
      &TnxBaseRecordDescriptor::StaticClass(),
      &TnxHeapRecordDescriptor::StaticClass(),
      &TnxBaseRecordCompressionDescriptor::StaticClass(),
      &TnxBaseHeapDescriptor::StaticClass(),
      &TnxBaseBlockHeapDescriptor::StaticClass(),
      &TnxBaseBlobDescriptor::StaticClass(),
      &TnxHeapBlobDescriptor::StaticClass(),
      &TnxBaseAutoIncDescriptor::StaticClass(),
      &TnxAdvAutoIncDescriptor::StaticClass(),
      &FieldsDescriptorClass(),
      &FieldDescriptorClass(),
      &TnxConstDefaultValueDescriptor::StaticClass(),
      &TnxCurrentDateTimeDefaultValueDescriptor::StaticClass(),
      &TnxCurrentUserDefaultValueDescriptor::StaticClass(),
      &TnxAutoGuidDefaultValueDescriptor::StaticClass(),
      &TnxEmptyDefaultValueDescriptor::StaticClass(),
      &TnxFieldValidationsDescriptor::StaticClass(),
      &TnxFieldsValidationsDescriptor::StaticClass(),
      &TnxMinMaxValidationDescriptor::StaticClass(),
      &TnxNoChangeValidationDescriptor::StaticClass(),
      &TnxSqlCheckValidationDescriptor::StaticClass(),
      &TnxMainIndicesDescriptor::StaticClass(),
      &TnxIndexDescriptor::StaticClass(),
      &TnxRefKeyDescriptor::StaticClass(),
      &TnxCompKeyDescriptor::StaticClass(),
      &TnxNoNullCompKeyDescriptor::StaticClass(),
      &TnxKeyFieldDescriptor::StaticClass(),
      &TnxTextKeyFieldDescriptor::StaticClass(),
      &TnxExtTextKeyFieldDescriptor::StaticClass(),
      &TnxBaseCustomDescriptor::StaticClass(),
      &TnxCustomDescsDescriptor::StaticClass(),
      &TnxTablesDescriptor::StaticClass(),
      &TnxNestedTableDescriptor::StaticClass(),
      &TnxCallbackFilterDescriptor::StaticClass(),
      &TnxSimpleExpressionFilterDescriptor::StaticClass(),
      &TnxSqlFilterDescriptor::StaticClass(),
  };
  for (const TnxDescriptorClass* c : classes) AddLocked(aRegistry, *c, {});
  // A second name for the same class record. It differs from the class's own Name, so
  // GetRegisteredDescriptors leaves it out unless aliases are asked for.
  AddLocked(aRegistry, TnxFieldValidationsDescriptor::StaticClass(), "TnxValidationsDescriptor");
  for (const TnxDescriptorClass* c : OptionalDescriptorClasses()) AddLocked(aRegistry, *c, {});
}

// The initialiser of a local static runs once even when several threads arrive together, so the
// filling takes no lock. The registry is never deleted, which keeps it usable while other static
// objects are destroyed at exit.
Registry& TheRegistry() {
  static Registry* registry = [] {
    auto* r = new Registry;
    RegisterStandardClasses(*r);
    return r;
  }();
  return *registry;
}

}  // namespace

void RegisterDescriptorClass(const TnxDescriptorClass& aClass, std::string_view aName) {
  Registry& r = TheRegistry();
  std::lock_guard guard(r.lock);
  AddLocked(r, aClass, aName);
}

bool UnregisterDescriptorClass(TnxDescriptorFamily aFamily, std::string_view aName) {
  Registry& r = TheRegistry();
  std::lock_guard guard(r.lock);
  auto fam = r.families.find(aFamily);
  return fam != r.families.end() && fam->second.erase(std::string(aName)) > 0;
}

// The lock covers just the search. The returned pointer stays usable after a later unregister,
// since erasing an entry does not touch the class record.
const TnxDescriptorClass* FindDescriptorClass(TnxDescriptorFamily aFamily, std::string_view aName) {
  Registry& r = TheRegistry();
  std::lock_guard guard(r.lock);
  auto fam = r.families.find(aFamily);
  if (fam == r.families.end()) return nullptr;
  auto it = fam->second.find(std::string(aName));
  return it == fam->second.end() ? nullptr : it->second;
}

std::vector<std::pair<std::string, const TnxDescriptorClass*>> GetRegisteredDescriptors(
    TnxDescriptorFamily aFamily, bool aIncludeAliases) {
  Registry& r = TheRegistry();
  std::lock_guard guard(r.lock);
  std::vector<std::pair<std::string, const TnxDescriptorClass*>> out;
  auto fam = r.families.find(aFamily);
  if (fam == r.families.end()) return out;
  for (const auto& [name, cls] : fam->second)
    if (aIncludeAliases || SameTextNoCase(name, cls->Name)) out.emplace_back(name, cls);
  return out;
}

namespace detail {
void RaiseUnsupportedClass(const char* aKind, std::string_view aName) {
  throw EnxBaseDictionaryException(
      0x3C8B, nxFormat("%s class is not supported: %s", aKind, std::string(aName).c_str()));
}
}  // namespace detail

// The name is consumed before the lookup, so after a failure the reader already stands behind it.
// RaiseUnsupportedClass does not return, so cls is not null when it is dereferenced.
const TnxDescriptorClass& ReadClassName(TnxReader& aReader, TnxDescriptorFamily aFamily, const char* aKind) {
  std::string name = aReader.ReadString();
  const TnxDescriptorClass* cls = FindDescriptorClass(aFamily, name);
  if (!cls) detail::RaiseUnsupportedClass(aKind, name);
  return *cls;
}

}  // namespace nx::structure
