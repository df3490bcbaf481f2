/*
 * Builds the client-side database exception and its final message. Each constructor passes its
 * form to Build, where a null text pointer means that only a code was given, and code 0 means that
 * only a text was given.
 */
#include "engine/errors/nxllDatabaseError.h"

#include "engine/errors/nxllExceptionData.h"
#include "engine/errors/nxllMessageText.h"

namespace nx::errors {

EnxDatabaseError::EnxDatabaseError(const InxNamedComponent* aComponent, TnxResult aErrorCode) {
  Build(true, aComponent, aErrorCode, nullptr);
}

EnxDatabaseError::EnxDatabaseError(const InxNamedComponent* aComponent, TnxResult aErrorCode,
                                   const std::string& aAltMsg) {
  Build(true, aComponent, aErrorCode, &aAltMsg);
}

EnxDatabaseError::EnxDatabaseError(const InxNamedComponent* aComponent, const std::string& aMsg) {
  Build(true, aComponent, 0, &aMsg);
}

EnxDatabaseError::EnxDatabaseError(TnxResult aErrorCode) { Build(false, nullptr, aErrorCode, nullptr); }

EnxDatabaseError::EnxDatabaseError(TnxResult aErrorCode, const std::string& aAltMsg) {
  Build(false, nullptr, aErrorCode, &aAltMsg);
}

EnxDatabaseError::EnxDatabaseError(const std::string& aMsg) { Build(false, nullptr, 0, &aMsg); }

std::string EnxDatabaseError::ComponentDisplayName(const InxNamedComponent* aComponent) {
  // A field is named through its dataset; other components, and null, go straight to the general
  // naming function.
  if (aComponent && aComponent->IsDataSetField())
    return nxComponentDisplayName(aComponent->FieldDataSet()) + " (FieldName: " + aComponent->FieldFullName() + ")";
  return nxComponentDisplayName(aComponent);
}

// aWithComponent is separate from aComponent because a null component still gets the prefix and a
// name, whereas the forms without a component get neither. For 0x2728 the suffix is
// "[$2728/10024]".
void EnxDatabaseError::Build(bool aWithComponent, const InxNamedComponent* aComponent, TnxResult aErrorCode,
                             const std::string* aText) {
  detail::TnxExceptionParts parts = detail::nxBuildExceptionParts(aErrorCode, aText);
  deErrorCode = aErrorCode;
  deErrorString = std::move(parts.errorString);
  deProcessedErrorString = std::move(parts.processed);
  deExtendedMsg = parts.extended;
  deCustomInfos = std::move(parts.infos);
  deOSError = parts.osError;
  deExceptionData = std::move(parts.data);
  std::string text = detail::nxCodeSuffix(nxRemoveTrailingBlankLines(deProcessedErrorString), deErrorCode);
  message_ = aWithComponent ? "Ostrabase: " + ComponentDisplayName(aComponent) + ": " + text : text;
  // Resetting has to come after the parts are built, because a code-only form takes its detail
  // from that slot.
  detail::nxResetLastConverted();
}

// A copy made before the first read holds a null pointer and later creates its own container; one
// made afterwards shares this one.
std::shared_ptr<TnxExceptionDataContainer> EnxDatabaseError::ExceptionData() const {
  if (!deExceptionData) deExceptionData = std::make_shared<TnxExceptionDataContainer>("ExceptionData");
  return deExceptionData;
}

void nxDatabaseCheck(const InxNamedComponent* aComponent, TnxResult aErrorCode) {
  if (aErrorCode != 0) throw EnxDatabaseError(aComponent, aErrorCode);
}

}  // namespace nx::errors
