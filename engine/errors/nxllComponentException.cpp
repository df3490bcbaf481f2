/*
 * Gives exceptions raised by components a message that names the component. Each constructor lets
 * the base class split code and text, then Finish replaces the base message with one holding the
 * display name.
 */
#include "engine/errors/nxllComponentException.h"

namespace nx::errors {

std::string nxComponentDisplayName(const InxNamedComponent* aComponent) {
  if (!aComponent) return "<nil pointer>";
  std::string name = aComponent->ComponentName();
  if (!name.empty()) return name;
  return nxFormat("<unnamed %s instance>", aComponent->ComponentClassName().c_str());
}

EnxComponentException::EnxComponentException(const InxNamedComponent* aComponent, TnxResult aErrorCode)
    : EnxBaseException(ComponentTag{}, aErrorCode, nullptr) {
  Finish(aComponent);
}

EnxComponentException::EnxComponentException(const InxNamedComponent* aComponent, TnxResult aErrorCode,
                                             const std::string& aAltMsg)
    : EnxBaseException(ComponentTag{}, aErrorCode, &aAltMsg) {
  Finish(aComponent);
}

EnxComponentException::EnxComponentException(const InxNamedComponent* aComponent, const std::string& aMsg)
    : EnxBaseException(ComponentTag{}, 0, &aMsg) {
  Finish(aComponent);
}

void EnxComponentException::Finish(const InxNamedComponent* aComponent) {
  // The name is kept as a string, not a pointer, so the exception stays readable after the
  // component is destroyed.
  ceComponentName = nxComponentDisplayName(aComponent);
  // Relies on the base constructor having already filled beProcessedErrorString and beErrorCode.
  SetMessage("Ostrabase: " + ceComponentName + ": " + detail::nxCodeSuffix(beProcessedErrorString, beErrorCode));
}

}  // namespace nx::errors
