/*
 * Checks the exceptions built from operating system errors: their texts, default code and details.
 * nxOSException takes the error number as an argument, while nxRaiseLastOSError reads errno and
 * throws the class named as its template argument.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "engine/errors/nxllException.h"

using namespace nx::errors;

namespace {
const std::string kThorn = "\xC3\xBE";
}

TEST(OSErrors, TextsByErrorNumberAndAction) {
  // Copied into a string because strerror may reuse its buffer on a later call. The fixed "$1C/28"
  // below relies on ENOSPC being 28, as on Linux.
  const std::string enospc = std::strerror(ENOSPC);
  struct Case {
    TnxResult code;
    int error;
    std::string action;
    std::string message;
  } cases[] = {
      {0, ENOSPC, "WriteFile", "Ostrabase: Operating system error in WriteFile: " + enospc + " ($1C/28) [$2B27/11047]"},
      {0x2402, ENOSPC, "", "Ostrabase: Operating system error: " + enospc + " ($1C/28) [$2402/9218]"},
      {0, 0, "ReadFile", "Ostrabase: A call to an OS function failed in ReadFile [$2B27/11047]"},
      {0, 0, "", "Ostrabase: A call to an OS function failed. [$2B27/11047]"},
      // Details inside the action are taken out before it is used.
      {0, 0, "Open<[--!" + kThorn + "File=a.nx1" + kThorn + "!--]>",
       "Ostrabase: A call to an OS function failed in Open [$2B27/11047]"},
  };
  for (const auto& c : cases) {
    EnxServerOSException e = nxOSException(c.code, c.error, c.action);
    EXPECT_EQ(e.Message(), c.message);
    EXPECT_EQ(e.OSError(), c.error);
    // Error number 0 is stored as a detail too, although the text then mentions no number.
    EXPECT_EQ(e.CustomInfos().Value("OSError"), std::to_string(c.error));
  }
  EnxServerOSException e = nxOSException(0, 0, "Open<[--!" + kThorn + "File=a.nx1" + kThorn + "!--]>");
  EXPECT_EQ(e.CustomInfos().Value("Action"), "Open");
  EXPECT_EQ(e.CustomInfos().Value("File"), "a.nx1");
  // An empty action leaves no Action detail behind, rather than one with an empty value.
  EXPECT_FALSE(nxOSException(0, 5, "").CustomInfos().Has("Action"));
}

TEST(OSErrors, HexadecimalFormOfLargeNumbers) {
  // 1113 is 0x459, which shows hexadecimal digits beyond two. The brackets in the action pass
  // through unchanged.
  EXPECT_EQ(nxOSException(0, 1113, "[unknown]").ProcessedErrorString(),
            "Operating system error in [unknown]: " + nxOSErrorText(1113) + " ($459/1113)");
  EXPECT_EQ(nxOSErrorText(EILSEQ), std::strerror(EILSEQ));
}

TEST(OSErrors, RaiseReadsErrnoAndKeepsTheClass) {
  // Set directly before the call, since library calls in between could change errno.
  errno = ENOENT;
  try {
    nxRaiseLastOSError<EnxFileManagementException>(0x3C21, "DeleteFile");
  } catch (const EnxServerOSException& e) {
    EXPECT_STREQ(e.ClassName(), "EnxFileManagementException");
    EXPECT_EQ(e.ErrorCode(), 0x3C21u);
    EXPECT_EQ(e.OSError(), ENOENT);
    EXPECT_EQ(e.ErrorString(), "Operating system error in DeleteFile: " + std::string(std::strerror(ENOENT)) + " ($2/2)");
  }
}
