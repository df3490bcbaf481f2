// Exceptions raised by components, and how a component is named in messages.
//
// A component (the server engine component, the alias handler, session, database, table and
// their fields) is seen by the error layer through InxNamedComponent: its name and class name.
// Its display name in messages is its name, "<unnamed CLASS instance>" when the name is empty, or
// "<nil pointer>" for no component.
//
// EnxComponentException's message is "Ostrabase: <display name>: <processed text> [$HEX/dec]"
// or "... [no error code]". Unlike the other constructors, its constructors read the thread's
// last-converted-exception slot (code-only form) but leave it unchanged, and they keep trailing
// blank lines of the text.
#pragma once

#include <string>

#include "engine/errors/nxllBaseException.h"

namespace nx::errors {

class InxNamedComponent {
public:
  virtual ~InxNamedComponent() = default;
  // The component's name (may be empty).
  virtual std::string ComponentName() const = 0;
  // The component's class name ("TnxDatabase").
  virtual std::string ComponentClassName() const = 0;
  // Dataset fields answer true and give their dataset (may be null) and full name; only
  // EnxDatabaseError uses this.
  virtual bool IsDataSetField() const { return false; }
  virtual const InxNamedComponent* FieldDataSet() const { return nullptr; }
  virtual std::string FieldFullName() const { return {}; }
};

// The display name of aComponent: its name, "<unnamed %s instance>" with the class name, or
// "<nil pointer>".
std::string nxComponentDisplayName(const InxNamedComponent* aComponent);

class EnxComponentException : public EnxBaseException {
public:
  // Code only (the slot's detail for the same code is used, see EnxBaseException).
  EnxComponentException(const InxNamedComponent* aComponent, TnxResult aErrorCode);
  EnxComponentException(const InxNamedComponent* aComponent, TnxResult aErrorCode, const std::string& aAltMsg);
  // Text without code.
  EnxComponentException(const InxNamedComponent* aComponent, const std::string& aMsg);

  // The component's display name as it appears in the message.
  const std::string& ComponentDisplayName() const { return ceComponentName; }
  const char* ClassName() const noexcept override { return "EnxComponentException"; }

private:
  void Finish(const InxNamedComponent* aComponent);
  std::string ceComponentName;
};

NX_DECLARE_EXCEPTION(EnxRegisterableComponentException, EnxComponentException);
NX_DECLARE_EXCEPTION(EnxLoggableComponentException, EnxRegisterableComponentException);
NX_DECLARE_EXCEPTION(EnxStateComponentException, EnxLoggableComponentException);
NX_DECLARE_EXCEPTION(EnxBaseLogException, EnxRegisterableComponentException);

// Raises E (an EnxComponentException descendant) for aComponent when aErrorCode is not 0.
template <class E = EnxComponentException>
void nxcCheck(const InxNamedComponent* aComponent, TnxResult aErrorCode) {
  if (aErrorCode != 0) throw E(aComponent, aErrorCode);
}

}  // namespace nx::errors
