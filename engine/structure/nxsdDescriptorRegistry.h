// The descriptor registry: per family, a sorted, case-insensitive list of registered names
// mapping to descriptor classes (TnxDescriptorClass). The stored dictionary names the class of
// each optional or repeated descriptor; the reader looks that name up in the expected family.
//
// Every descriptor class of the dictionary is registered under its class name the first time the
// registry is used (TnxFieldValidationsDescriptor also as "TnxValidationsDescriptor"). Further
// classes can be registered by higher layers at any time. Thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/structure/nxsdDictionaryItem.h"

namespace nx::structure {

// Registers aClass in its family under aName (its class name when empty). A name already
// registered in the family (letter case ignored) fails with
// EnxBaseRegisterableDescriptorException 10009.
void RegisterDescriptorClass(const TnxDescriptorClass& aClass, std::string_view aName = {});
// Removes aName from aFamily; false when it was not registered.
bool UnregisterDescriptorClass(TnxDescriptorFamily aFamily, std::string_view aName);

// The class registered under aName in aFamily (letter case ignored), or nullptr.
const TnxDescriptorClass* FindDescriptorClass(TnxDescriptorFamily aFamily, std::string_view aName);

// The family's names and classes in name order; without aliases, entries whose name differs
// (letter case ignored) from their class's name are dropped.
std::vector<std::pair<std::string, const TnxDescriptorClass*>> GetRegisteredDescriptors(
    TnxDescriptorFamily aFamily, bool aIncludeAliases);

// Reads a class name (String) and finds it in aFamily; a name not found fails with
// EnxBaseDictionaryException 15499 "%s class is not supported: %s" (aKind, the name).
const TnxDescriptorClass& ReadClassName(TnxReader& aReader, TnxDescriptorFamily aFamily,
                                        const char* aKind);

// Creates an instance of aClass under aParent (aClass must have a factory), cast to T. A class
// that cannot be made or is not a T fails with 15499 like ReadClassName.
template <class T>
std::unique_ptr<T> CreateDescriptor(const TnxDescriptorClass& aClass, TnxDictionaryItem* aParent,
                                    const char* aKind);

// Case-insensitive (ASCII) comparison of names.
bool SameTextNoCase(std::string_view aA, std::string_view aB);

namespace detail {
[[noreturn]] void RaiseUnsupportedClass(const char* aKind, std::string_view aName);
}

template <class T>
std::unique_ptr<T> CreateDescriptor(const TnxDescriptorClass& aClass, TnxDictionaryItem* aParent,
                                    const char* aKind) {
  if (!aClass.Create || !aClass.InheritsFrom(T::StaticClass()))
    detail::RaiseUnsupportedClass(aKind, aClass.Name);
  std::unique_ptr<TnxDictionaryItem> item = aClass.Create(aParent);
  return std::unique_ptr<T>(static_cast<T*>(item.release()));
}

}  // namespace nx::structure
