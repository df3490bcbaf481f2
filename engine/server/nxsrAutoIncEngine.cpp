/*
 * Reads a table's last auto-increment value straight from a 4-byte section of a file header. The
 * constructor resolves the section's offset once, and GetLastValue opens a new header view on each
 * call and reads at that offset. AutoIncEngines supplies the factory that builds the engine from a
 * descriptor.
 */
#include "engine/server/nxsrAutoIncEngine.h"

#include <cstring>

#include "engine/storage/nxsrFileHeaderAccess.h"

namespace nx::server {

namespace {
constexpr uint32_t kSectionSize = 4;
}

TnxSimpleAutoIncEngine::TnxSimpleAutoIncEngine(const nx::structure::TnxBaseAutoIncDescriptor& aDescriptor,
                                               nx::storage::TnxBlockAccess& aFile, int32_t aTableVersion)
    : TnxBaseAutoIncEngine(aDescriptor.ID(), aTableVersion, 1, 1), aieFile(&aFile) {
  // A descriptor of another type keeps the step of 1 and initial value of 1 passed to the base
  // constructor.
  if (const auto* advanced = dynamic_cast<const nx::structure::TnxAdvAutoIncDescriptor*>(&aDescriptor)) {
    aieStep = advanced->aaidStep;
    aieInitialValue = advanced->aaidInitialValue;
  }
  auto view = nx::storage::HeaderAccess(aFile);
  aieHeaderSection = view->RegisterHeaderSection(aDescriptor.baidHeaderSection, kSectionSize);
}

int32_t TnxSimpleAutoIncEngine::GetLastValue() {
  auto view = nx::storage::HeaderAccess(*aieFile);
  int32_t value = 0;
  std::memcpy(&value, view->Header() + aieHeaderSection, sizeof value);
  return value;
}

TnxAutoIncEngineRegistry& AutoIncEngines() {
  static TnxAutoIncEngineRegistry registry("autoinc");
  // A static local, so the factory is registered once, on the first call, however often the
  // registry is requested.
  static const bool registered = registry.Register(
      "nx1xDefault", [](const nx::structure::TnxBaseAutoIncDescriptor& aDescriptor, nx::storage::TnxBlockAccess& aFile,
                        int32_t aTableVersion) {
        return std::unique_ptr<TnxBaseAutoIncEngine>(
            std::make_unique<TnxSimpleAutoIncEngine>(aDescriptor, aFile, aTableVersion));
      });
  (void)registered;
  return registry;
}

}  // namespace nx::server
