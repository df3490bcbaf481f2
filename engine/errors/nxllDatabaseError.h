// EnxDatabaseError: the exception that every client data-access component raises.
//
// It is not an EnxBaseException (it stands beside the engine's exceptions, as the platform's
// database error would) but carries the same parts under its own names: code, text with the
// custom details taken out, details, OS error and exception data.
//
// Messages, with N the component's display name, P the processed text (trailing blank lines
// removed), C the code in upper-case hexadecimal and D in decimal:
//   with a component:    "Ostrabase: N: P [$C/D]"  or  "Ostrabase: N: P [no error code]"
//   without a component: "P [$C/D]"                or  "P [no error code]"
// A dataset field is named "<dataset display name> (FieldName: <field full name>)".
//
// The code-only forms use the detail waiting in the thread's last-converted-exception slot for
// the same code (see EnxBaseException); every constructor then resets the slot (code 0, no text).
#pragma once

#include <exception>
#include <memory>
#include <string>

#include "engine/errors/nxllBaseException.h"
#include "engine/errors/nxllComponentException.h"

namespace nx::errors {

class EnxDatabaseError : public std::exception {
public:
  // Forms naming a component (which may be null: "<nil pointer>").
  EnxDatabaseError(const InxNamedComponent* aComponent, TnxResult aErrorCode);
  EnxDatabaseError(const InxNamedComponent* aComponent, TnxResult aErrorCode, const std::string& aAltMsg);
  EnxDatabaseError(const InxNamedComponent* aComponent, const std::string& aMsg);
  // Forms without a component.
  explicit EnxDatabaseError(TnxResult aErrorCode);
  EnxDatabaseError(TnxResult aErrorCode, const std::string& aAltMsg);
  explicit EnxDatabaseError(const std::string& aMsg);

  TnxResult ErrorCode() const { return deErrorCode; }
  const std::string& ErrorString() const { return deErrorString; }
  const std::string& ProcessedErrorString() const { return deProcessedErrorString; }
  bool ExtendedMsg() const { return deExtendedMsg; }
  int32_t OSError() const { return deOSError; }
  const TnxCustomInfos& CustomInfos() const { return deCustomInfos; }
  TnxCustomInfos& CustomInfos() { return deCustomInfos; }
  // Created empty on first read; copies share it.
  std::shared_ptr<TnxExceptionDataContainer> ExceptionData() const;

  const std::string& Message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }
  virtual const char* ClassName() const noexcept { return "EnxDatabaseError"; }

  // The display name of a component as this class writes it (dataset fields included).
  static std::string ComponentDisplayName(const InxNamedComponent* aComponent);

private:
  void Build(bool aWithComponent, const InxNamedComponent* aComponent, TnxResult aErrorCode, const std::string* aText);

  TnxResult deErrorCode = 0;
  std::string deErrorString;
  std::string deProcessedErrorString;
  bool deExtendedMsg = false;
  TnxCustomInfos deCustomInfos;
  int32_t deOSError = 0;
  mutable std::shared_ptr<TnxExceptionDataContainer> deExceptionData;
  std::string message_;
};

// Raises EnxDatabaseError for aComponent when aErrorCode is not 0.
void nxDatabaseCheck(const InxNamedComponent* aComponent, TnxResult aErrorCode);

}  // namespace nx::errors
