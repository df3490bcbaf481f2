// The record compression engine family: engines by name ("Smart", "Null"), and the creation of a
// table's compression engine from its record descriptor's compression descriptor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/records/nxrcRecordCompression.h"
#include "engine/structure/nxsdEngineRegistry.h"
#include "engine/structure/nxsdStorageDescriptors.h"

namespace nx::records {

using TnxRecordCompressionEngineRegistry =
    nx::structure::TnxEngineRegistry<TnxBaseRecordCompressionEngine, const nx::structure::TnxDictionaryItem*,
                                     const nx::structure::TnxFieldsDescriptor&, int32_t>;

// The family's registry, with "Smart" (TnxSmartRecordCompressionEngine) and "Null"
// (TnxNullRecordCompressionEngine) registered on first use. Lives for the whole program.
TnxRecordCompressionEngineRegistry& RecordCompressionEngines();

// Raises EnxBaseRegisterableEngineException 15503 'Unknown RecordCompression engine: "<name>"'
// when no engine is registered under aEngineName.
void CheckValidRecordCompressionEngineName(const std::string& aEngineName);

// The engine named aEngineName, built for the table whose fields are aFields; without a
// compression descriptor (aDescriptor nullptr) the null engine, which makes records be stored
// raw. aFields must outlive the engine. The caller owns the engine.
std::unique_ptr<TnxBaseRecordCompressionEngine> CreateRecordCompressionEngine(
    const nx::structure::TnxDictionaryItem* aDescriptor, const std::string& aEngineName,
    const nx::structure::TnxFieldsDescriptor& aFields, int32_t aTableVersion);

// The engine a heap record descriptor's compression descriptor names (brcdRecordCompressionEngine);
// nullptr gives the null engine. Same failures and ownership as above.
std::unique_ptr<TnxBaseRecordCompressionEngine> CreateRecordCompressionEngine(
    const nx::structure::TnxBaseRecordCompressionDescriptor* aDescriptor,
    const nx::structure::TnxFieldsDescriptor& aFields, int32_t aTableVersion);

}  // namespace nx::records
