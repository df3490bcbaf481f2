// Exceptions for failed operating-system calls.
//
// With error number E (errno; 0 when the system reports none) and action text A (the operation
// that called the system, custom details taken out of it first) the text is:
//   E != 0, A given: "Operating system error in A: <system text> ($<E hex>/<E decimal>)"
//   E != 0, no A:    "Operating system error: <system text> ($<E hex>/<E decimal>)"
//   E == 0, A given: "A call to an OS function failed in A"
//   E == 0, no A:    "A call to an OS function failed."
// The exception carries E in OSError and the details "OSError" (E in decimal) and "Action" (A,
// when given). Result code 0 stands for 0x2B27 ("Unknown internal operating system error.").
// The system text is the C library's text for the error number (strerror).
#pragma once

#include <cerrno>
#include <string>

#include "engine/errors/nxllBaseException.h"

namespace nx::errors {

// The system's text for error number aError.
std::string nxOSErrorText(int aError);

// The text above followed by the OSError and Action details, ready for an exception constructor.
std::string nxOSErrorMessage(int aError, const std::string& aAction);

// Builds exception class E (an EnxBaseException descendant) for error number aError.
template <class E = EnxServerOSException>
E nxOSException(TnxResult aErrorCode, int aError, const std::string& aAction = {}) {
  return E(aErrorCode != 0 ? aErrorCode : 0x2B27, nxOSErrorMessage(aError, aAction));
}

// Raises E for the calling thread's last error (errno).
template <class E = EnxServerOSException>
[[noreturn]] void nxRaiseLastOSError(TnxResult aErrorCode, const std::string& aAction = {}) {
  int error = errno;
  throw nxOSException<E>(aErrorCode, error, aAction);
}

}  // namespace nx::errors
