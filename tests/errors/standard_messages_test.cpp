#include <gtest/gtest.h>

#include "engine/errors/nxllException.h"

using namespace nx::errors;

TEST(StandardMessages, CodeOnlyFormShowsHexAndDecimal) {
  EnxBaseException e(0x2728);
  EXPECT_STREQ(e.what(), "Ostrabase: Table does not exist. [$2728/10024]");
}

TEST(StandardMessages, UnknownCode) {
  EXPECT_EQ(nxStandardMessage(0x2799), "Unknown (server exception object has unknown error code)");
}
