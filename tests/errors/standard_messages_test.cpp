/*
 * Checks how a numeric error code becomes text, both in the full message of an exception and in
 * the lookups for the bare text. A full message is a prefix, the standard text and the code in
 * brackets, in hex and in decimal. For a code without an entry one lookup answers with a general
 * text and the other with a null pointer. The last test walks the table itself and sends each code
 * back through the lookup.
 */
#include <gtest/gtest.h>

#include <set>

#include "engine/errors/nxllException.h"

using namespace nx::errors;

TEST(StandardMessages, CodeOnlyFormShowsHexAndDecimal) {
  // Sets state kept outside the exception to code 0 and an empty text before the exception is
  // built.
  SetLastConvertedException(0, "");
  EnxBaseException e(0x2728);
  EXPECT_STREQ(e.what(), "Ostrabase: Table does not exist. [$2728/10024]");
  EXPECT_FALSE(e.ExtendedMsg());
}

TEST(StandardMessages, HexPartIsUpperCaseWithoutLeadingZeros) {
  struct Case {
    TnxResult code;
    const char* message;
  } cases[] = {
      {0x2202, "Ostrabase: At end of table. [$2202/8706]"},
      {0x3CA1, "Ostrabase: Unknown (unexpected exception object raised) [$3CA1/15521]"},
      {0x2A0B, "Ostrabase: Table is read only. [$2A0B/10763]"},
      {0x3C36,
       "Ostrabase: A TnxServerEngine without file header access factories has been detected. Please add "
       "\"nxseAllEngines\" to your program's USES clause, and recompile. [$3C36/15414]"},
      {0x7, "Ostrabase: Unknown (server exception object has unknown error code) [$7/7]"},
  };
  for (const auto& c : cases) EXPECT_EQ(EnxBaseException(c.code).Message(), c.message) << c.code;
}

TEST(StandardMessages, UnknownCode) {
  EXPECT_EQ(nxStandardMessage(0x2799), "Unknown (server exception object has unknown error code)");
  // The null pointer lets a caller tell a missing entry from a real one, which the general text
  // cannot: 0x7 in the test above shows the same words.
  EXPECT_EQ(nxFindStandardMessage(0x2799), nullptr);
  // 0x3CA0 marks an engine exception without code and has no text of its own.
  EXPECT_EQ(nxFindStandardMessage(0x3CA0), nullptr);
}

TEST(StandardMessages, TableIsOrderedAndEveryCodeLiesInAKnownCategory) {
  const std::set<uint8_t> categories = {ecSystem,          ecNavigation, ecCorruption,       ecInputOutput,
                                        ecResources,       ecIntegrity,  ecInvalidRequest,   ecLocks,
                                        ecRights,          ecObjectCapability, ecOperatingSystem, ecNetwork,
                                        ecBlob,            ecVersions,   ecCapability,       ecConcurrency,
                                        ecEngineSpecific};
  // Starting at 0 with a strict comparison rules out an entry for code 0 as well as duplicates.
  TnxResult previous = 0;
  for (const auto& entry : nxErrorTable()) {
    EXPECT_GT(entry.code, previous);
    previous = entry.code;
    EXPECT_TRUE(categories.count(nxErrorCategory(entry.code))) << std::hex << entry.code;
    EXPECT_STREQ(nxFindStandardMessage(entry.code), entry.message);
  }
  EXPECT_EQ(nxErrorCategory(0x2305), ecCorruption);
  EXPECT_EQ(nxStandardMessage(0x2F08), "Higher table level required");
  EXPECT_EQ(nxStandardMessage(0x3C53),
            "The transaction was corrupt due to an earlier failure. No commit took place. You need to rollback "
            "this transaction.");
}
