// Conversion of a caught exception into a result code at the server boundary.
//
// Server operations never let an engine failure escape: they catch it and return
// asoConvertException(std::current_exception(), this). The conversion stores the code and its
// detail text in the thread's last-converted-exception slot, where the code-only constructors of
// the exception that the client raises for the returned code pick the detail up again.
//
// Codes and texts by the kind of exception (after the registered hooks, none of which exists by
// default, had their say in registration order):
// - an engine exception (EnxBaseException family or EnxDatabaseError) with a code: that code;
//   when it carries a text of its own, the text is its ErrorString followed by its details;
// - an engine exception without a code: 0x3CA0, text = its final message;
// - std::system_error (the platform's operating-system error): 0x2B27, text = its message
//   followed by the details "OSError", "Exception.Class" and "Exception.Message";
// - std::bad_alloc: 0x2501, no text;
// - any other std::exception: 0x3CA1, text = "Unexpected exception object raised: [CLASS] MESSAGE"
//   followed by the details "Exception.Class" and "Exception.Message", CLASS being the
//   exception's dynamic type without namespaces ("ConvertFailure").
// An exception that is no std::exception is not converted: it is raised again unchanged.
//
// When a describable server object is given and describes itself with at least one value, its
// description travels along as the "$ExceptionData$" detail (the text then being at least the
// standard-message marker).
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "engine/errors/nxllBaseException.h"
#include "engine/errors/nxllExceptionData.h"

namespace nx::errors {

// The class name shown for an exception: ClassName() for the engine's exceptions, else the
// demangled dynamic type without namespace qualification.
std::string nxExceptionClassName(const std::exception& aException);

// Converts aException (see above) and returns its result code; aObject (may be null) is asked to
// describe itself. Must not be given a null exception_ptr.
TnxResult asoConvertException(const std::exception_ptr& aException, const InxExceptionDescribable* aObject = nullptr);

// A conversion hook answers true and sets aCode and aMessage when it takes the exception.
using TnxConvertHook = std::function<bool(const std::exception_ptr& aException, TnxResult& aCode, std::string& aMessage)>;
// Registers a hook (asked in registration order) and returns its handle for removal.
int nxRegisterConvertHook(TnxConvertHook aHook);
void nxUnregisterConvertHook(int aHandle);

// An event log for converted exceptions: receives "Exception Cvt: MESSAGE" (followed by CR LF
// and the text rendering of the exception data when there is one) and the code. None is
// attached by default; an empty function detaches it.
using TnxConvertEventLog = std::function<void(const std::string& aText, TnxResult aCode)>;
void nxSetConvertEventLog(TnxConvertEventLog aLog);

}  // namespace nx::errors
