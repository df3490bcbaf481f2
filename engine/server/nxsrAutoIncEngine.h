// Auto-increment engines: keep the last auto-increment value a table handed out in a 4-byte
// header section of one of its files. Family "autoinc": "nx1xDefault" builds
// TnxSimpleAutoIncEngine.
//
// Opening a table only locates the section (never creates it): a missing section raises
// 0x2208, one of another size 0x2301, and the table does not open. Reading records never
// touches the value.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/structure/nxsdEngineRegistry.h"
#include "engine/structure/nxsdStorageDescriptors.h"
#include "engine/storage/nxsrBlockAccess.h"
#include "engine/storage/nxsrSubEngine.h"

namespace nx::server {

class TnxBaseAutoIncEngine : public nx::storage::TnxBaseSubEngine {
public:
  // The last value handed out (initial value - step in a new table).
  virtual int32_t GetLastValue() = 0;
  int32_t Step() const { return aieStep; }
  int32_t InitialValue() const { return aieInitialValue; }

protected:
  TnxBaseAutoIncEngine(int32_t aID, int32_t aTableVersion, int32_t aStep, int32_t aInitialValue)
      : TnxBaseSubEngine(aID, aTableVersion), aieStep(aStep), aieInitialValue(aInitialValue) {}
  int32_t aieStep;
  int32_t aieInitialValue;
};

class TnxSimpleAutoIncEngine final : public TnxBaseAutoIncEngine {
public:
  // aFile: the file the descriptor names (borrowed; outlives the engine).
  TnxSimpleAutoIncEngine(const nx::structure::TnxBaseAutoIncDescriptor& aDescriptor, nx::storage::TnxBlockAccess& aFile,
                         int32_t aTableVersion);
  int32_t GetLastValue() override;

private:
  nx::storage::TnxBlockAccess* aieFile;
  uint16_t aieHeaderSection;
};

// The family's registry with "nx1xDefault" registered on first use. Arguments: descriptor, the
// descriptor's file, the table version.
using TnxAutoIncEngineRegistry =
    nx::structure::TnxEngineRegistry<TnxBaseAutoIncEngine, const nx::structure::TnxBaseAutoIncDescriptor&,
                                     nx::storage::TnxBlockAccess&, int32_t>;
TnxAutoIncEngineRegistry& AutoIncEngines();

}  // namespace nx::server
