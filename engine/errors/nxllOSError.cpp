/*
 * Turns an operating system error number and the action that met it into a message with its
 * details appended. nxOSErrorMessage takes the details out of the action first, so that they
 * neither break up the sentence nor get nested inside the Action detail, and appends them again
 * after the sentence.
 */
#include "engine/errors/nxllOSError.h"

#include <cstring>

#include "engine/errors/nxllMessageText.h"

namespace nx::errors {

namespace {

// strerror_r comes in two flavours; both are handled.
[[maybe_unused]] const char* PickText(int aResult, const char* aBuffer) { return aResult == 0 ? aBuffer : nullptr; }
// The return type of strerror_r selects the overload: the int flavour fills the buffer, while the
// pointer flavour may return a text outside it.
[[maybe_unused]] const char* PickText(const char* aResult, const char*) { return aResult; }

}  // namespace

std::string nxOSErrorText(int aError) {
  char buffer[256] = {};
  const char* text = PickText(strerror_r(aError, buffer, sizeof buffer), buffer);
  if (!text || !*text) return nxFormat("Unknown error %d", aError);
  return text;
}

std::string nxOSErrorMessage(int aError, const std::string& aAction) {
  TnxCustomInfos actionInfos;
  std::string action = nxTakeCustomInfos(aAction, actionInfos);
  std::string text;
  // For error 13 the number part reads "($D/13)".
  if (aError != 0) {
    std::string system = nxOSErrorText(aError);
    if (!action.empty())
      text = nxFormat("Operating system error in %s: %s ($%X/%d)", action.c_str(), system.c_str(),
                      static_cast<unsigned>(aError), aError);
    else
      text = nxFormat("Operating system error: %s ($%X/%d)", system.c_str(), static_cast<unsigned>(aError), aError);
  } else {
    text = action.empty() ? std::string("A call to an OS function failed.")
                          : nxFormat("A call to an OS function failed in %s", action.c_str());
  }
  text += nxCustomInfosText(actionInfos);
  text += nxCustomInfo(kInfoOSError, std::to_string(aError));
  if (!action.empty()) text += nxCustomInfo(kInfoAction, action);
  return text;
}

}  // namespace nx::errors
