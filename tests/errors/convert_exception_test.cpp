/*
 * Checks how a caught exception is turned into a result code plus a text kept in a slot, and how
 * an exception built later from that code picks the text up again. Convert runs
 * asoConvertException and then reads the slot, so a case can compare the returned code with the
 * stored one. Some tests go on to build an EnxDatabaseError from the code; it draws its text and
 * details from the slot, so it has to be built before another conversion overwrites them.
 */
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <system_error>

#include "engine/errors/nxllException.h"

using namespace nx::errors;

namespace {

const std::string kThorn = "\xC3\xBE";
const std::string kOrg = "<[!" + kThorn + "Org" + kThorn + "!>";

// Builds one embedded detail in the form the converter appends to a text, so Info("OSError", "13")
// yields the name, "=" and the value between the thorn markers. Expected texts concatenate these,
// which makes the order of the details part of the check.
std::string Info(const std::string& aName, const std::string& aValue) {
  return "<[--!" + kThorn + aName + "=" + aValue + kThorn + "!--]>";
}

namespace conversion_test {
// Sits in a nested namespace so that the expected name "ConvertFailure" also shows that qualifiers
// are dropped.
struct ConvertFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
}  // namespace conversion_test

class Database : public InxNamedComponent {
public:
  std::string ComponentName() const override { return "nxDatabase1"; }
  std::string ComponentClassName() const override { return "TnxDatabase"; }
};

// E is deduced from the argument, so the pointer holds exactly the class written at the call.
// Passing an exception through a reference to its base would slice it and change the class name
// under test.
template <class E>
std::exception_ptr Caught(E aException) {
  return std::make_exception_ptr(aException);
}

struct Converted {
  TnxResult code;
  TnxResult slotCode;
  std::string slotText;
};

// The slot is read straight after the conversion because building an EnxDatabaseError resets it.
Converted Convert(const std::exception_ptr& aException, const InxExceptionDescribable* aObject = nullptr) {
  Converted c;
  c.code = asoConvertException(aException, aObject);
  GetLastConvertedException(c.slotCode, c.slotText);
  return c;
}

// A folder-like server object that describes itself.
class Folder : public InxExceptionDescribable {
public:
  void DescribeForException(TnxExceptionDataContainer& aContainer) const override {
    aContainer.AddString("Path", "/data/kellnote");
    aContainer.AddBoolean("ReadOnly", false);
    aContainer.AddInteger("OpenTables", 2);
    aContainer.AddStrings("Tables", {"Orders", "Customers"});
  }
};

// Leaves its container empty, the case in which no exception data may be added to the text.
class Silent : public InxExceptionDescribable {
public:
  void DescribeForException(TnxExceptionDataContainer&) const override {}
};

}  // namespace

TEST(ConvertException, ForeignExceptionBecomesUnexpectedObject) {
  Converted c = Convert(Caught(conversion_test::ConvertFailure("x")));
  EXPECT_EQ(c.code, 0x3CA1u);
  EXPECT_EQ(c.slotCode, 0x3CA1u);
  EXPECT_EQ(c.slotText, "Unexpected exception object raised: [ConvertFailure] x" + Info("Exception.Class", "ConvertFailure") +
                            Info("Exception.Message", "x"));

  Database db;
  // Only the code is handed over. The text comes from the slot, and its two details move into
  // CustomInfos, which leaves the plain sentence as the processed text.
  EnxDatabaseError e(&db, c.code);
  EXPECT_EQ(e.ProcessedErrorString(), "Unexpected exception object raised: [ConvertFailure] x");
  EXPECT_EQ(e.CustomInfos().Items(), (std::vector<std::pair<std::string, std::string>>{
                                         {"Exception.Class", "ConvertFailure"}, {"Exception.Message", "x"}}));
  EXPECT_EQ(e.Message(),
            "Ostrabase: nxDatabase1: Unexpected exception object raised: [ConvertFailure] x [$3CA1/15521]");
}

TEST(ConvertException, CodesAndTextsByKind) {
  struct Case {
    const char* name;
    std::exception_ptr exception;
    TnxResult code;
    std::string text;
  } cases[] = {
      {"engine exception with code and text",
       Caught(EnxServerEngineException(0x2728, kOrg + " Root table \"Orders\" not found" + Info("Table", "Orders"))), 0x2728,
       kOrg + " Root table \"Orders\" not found" + Info("Table", "Orders")},
      {"engine exception with code only", Caught(EnxBaseException(0x2202)), 0x2202, ""},
      {"engine exception without code", Caught(EnxBaseException("lost")), 0x3CA0, "Ostrabase: lost [no error code]"},
      {"client database error", Caught(EnxDatabaseError(0x2905, "ro")), 0x2905, "ro"},
      {"out of memory", Caught(std::bad_alloc()), 0x2501, ""},
      {"operating-system error", Caught(std::system_error(std::error_code(13, std::generic_category()), "open")), 0x2B27,
       std::system_error(std::error_code(13, std::generic_category()), "open").what() + Info("OSError", "13") +
           Info("Exception.Class", "system_error") +
           Info("Exception.Message", std::system_error(std::error_code(13, std::generic_category()), "open").what())},
      {"standard library error", Caught(std::out_of_range("idx")), 0x3CA1,
       "Unexpected exception object raised: [out_of_range] idx" + Info("Exception.Class", "out_of_range") +
           Info("Exception.Message", "idx")},
  };
  for (const auto& c : cases) {
    // Fills the slot with a value no case expects. Without it, the cases with an empty text would
    // pass even if the conversion never wrote to the slot.
    SetLastConvertedException(0x1234, "stale");
    Converted r = Convert(c.exception);
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_EQ(r.slotCode, c.code) << c.name;
    EXPECT_EQ(r.slotText, c.text) << c.name;
  }
}

// The error number and the action cross over as details inside the slot text. 28 comes back
// through OSError() and is shown as $1C/28. No component is given, so the message has no
// "Ostrabase:" prefix.
TEST(ConvertException, EngineExceptionSurvivesTheRoundTrip) {
  Converted c = Convert(Caught(nxOSException(0x2401, 28, "ReadFile")));
  EnxDatabaseError e(c.code);
  EXPECT_EQ(e.OSError(), 28);
  EXPECT_EQ(e.CustomInfos().Value("Action"), "ReadFile");
  EXPECT_EQ(e.Message(), "Operating system error in ReadFile: " + nxOSErrorText(28) + " ($1C/28) [$2401/9217]");
}

// An int does not derive from std::exception, so there is no code or text to take from it; it
// leaves the converter as the same type.
TEST(ConvertException, NonStandardExceptionsPassUnchanged) {
  EXPECT_THROW(asoConvertException(std::make_exception_ptr(42)), int);
}

TEST(ConvertException, ServerObjectDescriptionTravelsAsExceptionData) {
  Folder folder;
  Converted c = Convert(Caught(EnxBaseException(0x2728)), &folder);
  EXPECT_EQ(c.code, 0x2728u);
  // rfind with position 0 can match only at the start, so this tests for a prefix. The encoded
  // data behind it is checked through its decoded text below.
  ASSERT_EQ(c.slotText.rfind(kOrg + "<[--!" + kThorn + "$ExceptionData$=", 0), 0u) << c.slotText;

  Database db;
  EnxDatabaseError e(&db, c.code);
  EXPECT_EQ(e.Message(), "Ostrabase: nxDatabase1: Table does not exist. [$2728/10024]");
  // Data that decodes is taken out of the custom details and is reachable only through
  // ExceptionData().
  EXPECT_FALSE(e.CustomInfos().Has("$ExceptionData$"));
  EXPECT_EQ(e.ExceptionData()->AsText(),
            "Path: /data/kellnote\r\n"
            "ReadOnly: False\r\n"
            "OpenTables: 2\r\n"
            "Tables:\r\n"
            "  [0]: Orders\r\n"
            "  [1]: Customers\r\n");

  // An object with nothing to say adds nothing.
  Silent silent;
  c = Convert(Caught(EnxBaseException(0x2728)), &silent);
  EXPECT_EQ(c.slotText, "");
}

TEST(ConvertException, HooksComeFirstAndTheEventLogSeesEveryConversion) {
  // A hook sees only an exception_ptr, so it rethrows to learn the type. The catch-all keeps other
  // exceptions from escaping the hook, and false hands them on to the normal conversion.
  int handle = nxRegisterConvertHook([](const std::exception_ptr& e, TnxResult& code, std::string& message) {
    try {
      std::rethrow_exception(e);
    } catch (const std::length_error&) {
      code = 0x2702;
      message = "hooked";
      return true;
    } catch (...) {
      return false;
    }
  });
  std::vector<std::pair<std::string, TnxResult>> log;
  // The callback holds a reference to the local log, so it must be replaced before this test
  // returns.
  nxSetConvertEventLog([&](const std::string& text, TnxResult code) { log.emplace_back(text, code); });
  Converted hooked = Convert(Caught(std::length_error("long")));
  Converted other = Convert(Caught(std::out_of_range("far")));
  // Both registrations outlive the call that made them and would affect later tests. The
  // conversion after their removal shows that a length_error falls back to 0x3CA1.
  nxUnregisterConvertHook(handle);
  nxSetConvertEventLog({});
  Converted after = Convert(Caught(std::length_error("long")));

  EXPECT_EQ(hooked.code, 0x2702u);
  EXPECT_EQ(hooked.slotText, "hooked");
  EXPECT_EQ(other.code, 0x3CA1u);
  EXPECT_EQ(after.code, 0x3CA1u);
  // The log carries the original what() text, "long" and not "hooked", but the code the hook
  // chose. The third conversion is absent because logging was already off.
  EXPECT_EQ(log, (std::vector<std::pair<std::string, TnxResult>>{{"Exception Cvt: long", 0x2702}, {"Exception Cvt: far", 0x3CA1}}));
}

TEST(ConvertException, ClassNamesOfExceptions) {
  EXPECT_EQ(nxExceptionClassName(EnxseStreamEngineExcpetion(0x3C3D)), "EnxseStreamEngineExcpetion");
  EXPECT_EQ(nxExceptionClassName(EnxDatabaseError(0x3C3D)), "EnxDatabaseError");
  EXPECT_EQ(nxExceptionClassName(std::runtime_error("r")), "runtime_error");
  EXPECT_EQ(nxExceptionClassName(conversion_test::ConvertFailure("x")), "ConvertFailure");
}
