/*
 * Checks the text handling beneath the exception messages: taking embedded details out, expanding
 * the standard message marker and normalising line ends. Tables feed each function directly, and
 * exceptions built from similar texts show the same effect in a finished message. The functions
 * tested directly return the new text; the details go into a separate TnxCustomInfos.
 */
#include <gtest/gtest.h>

#include "engine/errors/nxllException.h"

using namespace nx::errors;

namespace {
// "þ" in UTF-8.
const std::string kThorn = "\xC3\xBE";
// The thorn belongs to both markers, so kOpen + "A=1" + kClose forms one complete detail.
const std::string kOpen = "<[--!" + kThorn;
const std::string kClose = kThorn + "!--]>";
const std::string kOrg = "<[!" + kThorn + "Org" + kThorn + "!>";
}  // namespace

TEST(CustomDetails, AreTakenOutOfTexts) {
  struct Case {
    std::string text;
    std::string remaining;
    std::vector<std::pair<std::string, std::string>> infos;
  } cases[] = {
      {"Disk full" + kOpen + "Action=WriteFile" + kClose, "Disk full", {{"Action", "WriteFile"}}},
      {kOpen + "A=1" + kClose + "mid" + kOpen + "B=x=y" + kClose + "end", "midend", {{"A", "1"}, {"B", "x=y"}}},
      // A later pair with the same name replaces the value in its place.
      {"t" + kOpen + "A=1" + kClose + kOpen + "B=2" + kClose + kOpen + "A=3" + kClose, "t", {{"A", "3"}, {"B", "2"}}},
      // Pairs without a name, a value or "=" are dropped but still removed.
      {"a" + kOpen + "=v" + kClose + "b" + kOpen + "n=" + kClose + "c" + kOpen + "plain" + kClose, "abc", {}},
      // An opening marker without a closing one consumes the rest of the text.
      {"head " + kOpen + "Action=Read rest", "head ", {{"Action", "Read rest"}}},
      // A closing marker in front of the opening one is ordinary text.
      {"x" + kClose + "y" + kOpen + "K=V" + kClose, "x" + kClose + "y", {{"K", "V"}}},
      {"no details", "no details", {}},
  };
  for (const auto& c : cases) {
    // A new collection for each case, so that pairs found in one text cannot show up in the next.
    // A pair is split at its first "=", which is why "B=x=y" gives the value "x=y".
    TnxCustomInfos infos;
    EXPECT_EQ(nxTakeCustomInfos(c.text, infos), c.remaining) << c.text;
    EXPECT_EQ(infos.Items(), c.infos) << c.text;
  }
}

TEST(CustomDetails, ExceptionKeepsTextAndDetailsApart) {
  EnxBaseException e(0x2402, "Disk full" + kOpen + "Action=WriteFile" + kClose);
  EXPECT_EQ(e.ErrorString(), "Disk full");
  EXPECT_EQ(e.CustomInfos().Items(), (std::vector<std::pair<std::string, std::string>>{{"Action", "WriteFile"}}));
  EXPECT_TRUE(e.ExtendedMsg());
  EXPECT_EQ(e.Message(), "Ostrabase: Disk full [$2402/9218]");

  // The whole value must be a number: "12x" gives 0 and not 12. A negative number is accepted.
  struct Case {
    std::string value;
    int32_t osError;
  } cases[] = {{"28", 28}, {"-5", -5}, {"abc", 0}, {"12x", 0}};
  for (const auto& c : cases)
    EXPECT_EQ(EnxBaseException(0x2401, "x" + kOpen + "OSError=" + c.value + kClose).OSError(), c.osError) << c.value;
}

// Blank text gives the standard message and text without the marker replaces it, trimmed at both
// ends. Text around the marker is kept, and a code without a standard message gets the "Unknown"
// sentence.
TEST(ProcessedText, ExpandsTheStandardMessageMarker) {
  struct Case {
    std::string text;
    TnxResult code;
    std::string processed;
  } cases[] = {
      {"", 0x2728, "Table does not exist."},
      {"   ", 0x2728, "Table does not exist."},
      {kOrg + " Root table \"Orders\" not found", 0x2728, "Table does not exist. Root table \"Orders\" not found"},
      // A standard message without a final period gets one before the detail.
      {kOrg + " more", 0x2F08, "Higher table level required. more"},
      {"Before: " + kOrg, 0x2201, "Before: At beginning of table."},
      {"  Own text replaces it  ", 0x2728, "Own text replaces it"},
      {kOrg, 0x2799, "Unknown (server exception object has unknown error code)."},
  };
  for (const auto& c : cases) EXPECT_EQ(nxProcessedText(c.text, c.code), c.processed) << c.text;
}

// One remaining line is returned without a line end. Two or more are joined with CR LF and closed
// by a blank line, so "first\nsecond\n \r\n" becomes "first\r\nsecond\r\n\r\n". Blank lines
// between text stay, and a lone CR also separates lines.
TEST(TrailingBlankLines, AreDroppedAndLinesJoinedWithCrLf) {
  struct Case {
    std::string text;
    std::string result;
  } cases[] = {
      {"", ""},
      {"one line  \t", "one line"},
      {"one line\r\n\r\n  \n", "one line"},
      {"first\nsecond\n \r\n", "first\r\nsecond\r\n\r\n"},
      {"first\r\n\r\nthird", "first\r\n\r\nthird\r\n\r\n"},
      {"a\rb", "a\r\nb\r\n\r\n"},
      {"\r\n \r\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(nxRemoveTrailingBlankLines(c.text), c.result) << c.text;

  EXPECT_EQ(EnxBaseException(0x2402, "Disk full\r\n\r\n").Message(), "Ostrabase: Disk full [$2402/9218]");
  EXPECT_EQ(EnxBaseException("Line 1\nLine 2\n\n").Message(), "Ostrabase: Line 1\r\nLine 2\r\n\r\n [no error code]");
}
