/*
 * Maps engine names to factories for record compression and picks the engine for a table. Both
 * creation functions give the null engine when there is no compression descriptor; otherwise the
 * name is resolved through one shared registry, which fills itself the first time it is asked for.
 */
#include "engine/records/nxrcCompressionEngines.h"

namespace nx::records {

using nx::structure::TnxDictionaryItem;
using nx::structure::TnxFieldsDescriptor;

TnxRecordCompressionEngineRegistry& RecordCompressionEngines() {
  // Both statics are initialised once, in this order, on the first call: the registry must exist
  // before the second initialiser registers into it.
  static TnxRecordCompressionEngineRegistry registry("RecordCompression");
  static const bool registered = [] {
    registry.Register("Smart", [](const TnxDictionaryItem* aDescriptor, const TnxFieldsDescriptor& aFields,
                            int32_t aTableVersion) -> std::unique_ptr<TnxBaseRecordCompressionEngine> {
      return std::make_unique<TnxSmartRecordCompressionEngine>(aDescriptor, aFields, aTableVersion);
    });
    registry.Register("Null", [](const TnxDictionaryItem* aDescriptor, const TnxFieldsDescriptor&,
                           int32_t aTableVersion) -> std::unique_ptr<TnxBaseRecordCompressionEngine> {
      return std::make_unique<TnxNullRecordCompressionEngine>(aDescriptor, aTableVersion);
    });
    return true;
  }();
  (void)registered;
  return registry;
}

void CheckValidRecordCompressionEngineName(const std::string& aEngineName) {
  if (!RecordCompressionEngines().IsRegistered(aEngineName))
    throw nx::errors::EnxBaseRegisterableEngineException(
        0x3C8F, nx::errors::nxFormat("Unknown %s engine: \"%s\"", "RecordCompression", aEngineName.c_str()));
}

std::unique_ptr<TnxBaseRecordCompressionEngine> CreateRecordCompressionEngine(const TnxDictionaryItem* aDescriptor,
                                                                              const std::string& aEngineName,
                                                                              const TnxFieldsDescriptor& aFields,
                                                                              int32_t aTableVersion) {
  // Tested before the name is used, so without a descriptor even an unknown name gives the null
  // engine instead of an error.
  if (!aDescriptor) return std::make_unique<TnxNullRecordCompressionEngine>(nullptr, aTableVersion);
  return RecordCompressionEngines().CreateEngine(aEngineName, aDescriptor, aFields, aTableVersion);
}

std::unique_ptr<TnxBaseRecordCompressionEngine> CreateRecordCompressionEngine(
    const nx::structure::TnxBaseRecordCompressionDescriptor* aDescriptor, const TnxFieldsDescriptor& aFields,
    int32_t aTableVersion) {
  // Must come before the next line, which reads the engine name through the pointer.
  if (!aDescriptor) return std::make_unique<TnxNullRecordCompressionEngine>(nullptr, aTableVersion);
  // The extra name argument selects the four-parameter overload above, so this does not call
  // itself.
  return CreateRecordCompressionEngine(aDescriptor, aDescriptor->brcdRecordCompressionEngine, aFields, aTableVersion);
}

}  // namespace nx::records
