/*
 * Connects the record engine names of the dictionary to the code that builds the engines.
 * CreateRecordEngine takes the name from the record descriptor and lets the registry call the
 * matching factory, which draws the remaining settings from the dictionary and the two file
 * accessors.
 */
#include "engine/records/nxrcRecordEngine.h"

#include "engine/records/nxrcStaticRecordEngine.h"
#include "engine/records/nxrcVariableRecordEngine.h"
#include "engine/structure/nxsdDataDictionary.h"

namespace nx::records {

using nx::storage::TnxBlockAccess;
using nx::structure::TnxBaseRecordDescriptor;
using nx::structure::TnxDataDictionary;

namespace {

// The record buffer length of the table, which must fit the engines' 16-bit lengths.
uint16_t TableRecordLength(const TnxDataDictionary& aDictionary) {
  // Lengths from 1 to 65535 pass, so the cast below keeps the value; 0, negative and larger
  // lengths raise.
  const int32_t length = aDictionary.Fields().GetRecordLength();
  if (length <= 0 || length > 0xFFFF)
    throw nx::errors::EnxBaseRecordEngineException(record_codes::kRecordTooLarge,
                                                   "Maximum record size has been exceeded");
  return static_cast<uint16_t>(length);
}

std::unique_ptr<TnxBaseRecordEngine> CreateStatic(const TnxBaseRecordDescriptor& aDescriptor,
                                                  const TnxDataDictionary& aDictionary, TnxBlockAccess& aDataFile,
                                                  TnxBlockAccess& aHeaderFile) {
  // Record length and header signature come from the dictionary, the engine version from the data
  // file itself. TableRecordLength may raise, in which case no engine is built.
  return std::make_unique<TnxStaticRecordEngine>(aDescriptor.ID(), aDataFile.File().fiEngineVersion, aDataFile,
                                                 aHeaderFile, aDescriptor.brdHeaderSection,
                                                 TableRecordLength(aDictionary), aDictionary.HeaderSignature == "NX!1");
}

std::unique_ptr<TnxBaseRecordEngine> CreateVariable(const TnxBaseRecordDescriptor& aDescriptor,
                                                    const TnxDataDictionary& aDictionary, TnxBlockAccess& aDataFile,
                                                    TnxBlockAccess& aHeaderFile) {
  // Hands over the whole fields descriptor instead of a checked length.
  return TnxVariableRecordEngine::Create(aDescriptor, aDictionary.Fields(), aDataFile, aHeaderFile);
}

}  // namespace

TnxRecordEngineRegistry& RecordEngines() {
  static TnxRecordEngineRegistry registry("Record");
  static const bool registered = [] {
    // This name and "Static" share one factory, so they build the same engine; the "NX!1"
    // signature, not the name, changes how it is constructed.
    registry.Register("nx1xDefault", CreateStatic);
    registry.Register("Static", CreateStatic);
    registry.Register("Variable", CreateVariable);
    return true;
  }();
  (void)registered;
  return registry;
}

std::unique_ptr<TnxBaseRecordEngine> CreateRecordEngine(const TnxBaseRecordDescriptor& aDescriptor,
                                                        const TnxDataDictionary& aDictionary,
                                                        TnxBlockAccess& aDataFile, TnxBlockAccess& aHeaderFile) {
  // Both accessors have the same type, so swapping them would still compile: the data file comes
  // first, the header file second, as in the factories above.
  return RecordEngines().CreateEngine(aDescriptor.brdRecordEngine, aDescriptor, aDictionary, aDataFile, aHeaderFile);
}

}  // namespace nx::records
