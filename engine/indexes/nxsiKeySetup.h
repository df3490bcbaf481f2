// Gathers what a key engine needs from the data dictionary: the key descriptor's class, its key
// fields resolved against the table's fields, and each key field's used locale (locale
// identifier, comparison flags, code pages, recorded NLS version).
#pragma once

#include <memory>

#include "engine/indexes/nxsiKeyEngine.h"
#include "engine/structure/nxsdFieldsDescriptor.h"
#include "engine/structure/nxsdIndexDescriptors.h"

namespace nx::indexes {

// The setup of the key engine for aKey. aFields is the table's fields descriptor (found from
// the key descriptor when none is given). A key field naming no field fails with
// "Invalid field number: %d" (9999); a locale whose default ANSI code page cannot be found
// raises the operating-system error with the action "[unknown]".
TnxKeySetup nxKeySetupFor(const structure::TnxBaseKeyDescriptor& aKey,
                          const structure::TnxFieldsDescriptor* aFields = nullptr);

// CreateFor on the dictionary's key descriptor.
std::unique_ptr<TnxBaseKeyEngine> nxCreateKeyEngine(const structure::TnxBaseKeyDescriptor& aKey,
                                                    const structure::TnxFieldsDescriptor* aFields = nullptr);

}  // namespace nx::indexes
