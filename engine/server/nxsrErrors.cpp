/*
 * Hands the server's error details, exception conversion and component exceptions on to
 * nx::errors, so server code depends on the few functions here.
 */
#include "engine/server/nxsrErrors.h"

#include "engine/server/nxsrStateComponent.h"

namespace nx::server {

TnxResult nxsrSetMessage(TnxResult aCode, const std::string& aMessage) {
  return nx::errors::nxSetMessage(aCode, aMessage);
}

void nxsrGetLastMessage(TnxResult& aCode, std::string& aMessage) {
  nx::errors::GetLastConvertedException(aCode, aMessage);
}

TnxResult nxsrConvertCurrentException() noexcept {
  // The function is noexcept, so an exception escaping from the conversion would end the process;
  // the catch-all answers with code 0x3CA1 instead.
  try {
    return nx::errors::asoConvertException(std::current_exception(), nullptr);
  } catch (...) {
    // Not an exception of the platform's kind, or the conversion itself failed.
    return nx::errors::nxSetMessage(0x3CA1, "Unexpected exception object raised");
  }
}

void nxsrRaiseComponentError(const TnxComponent& aComponent, const std::string& aMessage, TnxResult aCode) {
  if (aCode != 0) throw nx::errors::EnxStateComponentException(&aComponent, aCode, aMessage);
  throw nx::errors::EnxStateComponentException(&aComponent, aMessage);
}

}  // namespace nx::server
