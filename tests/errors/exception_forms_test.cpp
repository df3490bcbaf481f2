/*
 * Pins the final message texts of the exception classes and the rules of the per-thread slot that
 * carries a server text to the exception raised for the same code. nxSetMessage stores a code and
 * a text, and an exception later built for that code takes the text over. The classes differ in
 * what they leave behind: component exceptions leave the slot as it was, base exceptions empty the
 * text but keep the code, and database errors reset both. The fixture therefore clears the slot
 * before each test.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/errors/nxllException.h"

using namespace nx::errors;

namespace {

const std::string kThorn = "\xC3\xBE";
const std::string kOrg = "<[!" + kThorn + "Org" + kThorn + "!>";
// The leading marker stands for the standard text of whatever code the message is used with; for
// 0x2728 the result is "Table does not exist. Root table "Orders" not found".
const std::string kRootTableNotFound = kOrg + " Root table \"Orders\" not found";

class TestComponent : public InxNamedComponent {
public:
  TestComponent(std::string aName, std::string aClass) : name_(std::move(aName)), class_(std::move(aClass)) {}
  std::string ComponentName() const override { return name_; }
  std::string ComponentClassName() const override { return class_; }

private:
  std::string name_, class_;
};

// A field whose own name, data set name and full name all differ, so that a message shows which of
// them was used. The data set is not owned and may be null.
class TestField : public InxNamedComponent {
public:
  TestField(const InxNamedComponent* aDataSet, std::string aFullName) : dataSet_(aDataSet), fullName_(std::move(aFullName)) {}
  std::string ComponentName() const override { return "nxTable1Memo"; }
  std::string ComponentClassName() const override { return "TMemoField"; }
  bool IsDataSetField() const override { return true; }
  const InxNamedComponent* FieldDataSet() const override { return dataSet_; }
  std::string FieldFullName() const override { return fullName_; }

private:
  const InxNamedComponent* dataSet_;
  std::string fullName_;
};

struct Slot {
  TnxResult code;
  std::string text;
};

// Reading does not change the slot: in WhoClearsTheSlot an exception built after a read still
// finds the detail.
Slot ReadSlot() {
  Slot s;
  GetLastConvertedException(s.code, s.text);
  return s;
}

class ExceptionForms : public ::testing::Test {
protected:
  // The slot belongs to the thread and not to the test, so a text left by an earlier test could
  // otherwise turn up in a message for the same code.
  void SetUp() override { SetLastConvertedException(0, ""); }
};

}  // namespace

// With an empty slot, a code alone gives its standard text and an explicit text replaces it. The
// code follows in hexadecimal and decimal, as in $2728/10024. Database errors built without a
// component omit the "Ostrabase:" prefix.
TEST_F(ExceptionForms, FinalMessagesOfEveryClass) {
  TestComponent table1("Table1", "TnxTable");
  struct Case {
    std::string message;
    std::string expected;
  } cases[] = {
      {EnxBaseException(0x2728).Message(), "Ostrabase: Table does not exist. [$2728/10024]"},
      {EnxBaseException(0x2728, "Own text").Message(), "Ostrabase: Own text [$2728/10024]"},
      {EnxBaseException("No code here").Message(), "Ostrabase: No code here [no error code]"},
      {EnxServerEngineException(0x2205).Message(), "Ostrabase: No current record. [$2205/8709]"},
      {EnxComponentException(&table1, 0x2728).Message(), "Ostrabase: Table1: Table does not exist. [$2728/10024]"},
      {EnxStateComponentException(&table1, "This component must be started when performing this operation.").Message(),
       "Ostrabase: Table1: This component must be started when performing this operation. [no error code]"},
      {EnxDatabaseError(&table1, 0x2737).Message(), "Ostrabase: Table1: Invalid table name. [$2737/10039]"},
      {EnxDatabaseError(&table1, "AliasName or AliasPath must be specified").Message(),
       "Ostrabase: Table1: AliasName or AliasPath must be specified [no error code]"},
      {EnxDatabaseError(0x2905).Message(), "Database is read only. [$2905/10501]"},
      {EnxDatabaseError(0x2905, "Detail").Message(), "Detail [$2905/10501]"},
      {EnxDatabaseError("BCD trouble").Message(), "BCD trouble [no error code]"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.message, c.expected);
}

// An empty name falls back to the class name and a null component to "<nil pointer>". A database
// error names a field by its data set plus the full field name, so an orphan field still shows its
// own part.
TEST_F(ExceptionForms, ComponentDisplayNames) {
  TestComponent unnamed("", "TnxDatabase");
  TestComponent table("nxTable1", "TnxTable");
  TestField field(&table, "Notes");
  TestField orphan(nullptr, "Notes");
  EXPECT_EQ(EnxComponentException(&unnamed, 0x2728).Message(),
            "Ostrabase: <unnamed TnxDatabase instance>: Table does not exist. [$2728/10024]");
  EXPECT_EQ(EnxComponentException(nullptr, 0x2728).Message(), "Ostrabase: <nil pointer>: Table does not exist. [$2728/10024]");
  EXPECT_EQ(EnxDatabaseError(&field, 0x2A01).Message(),
            "Ostrabase: nxTable1 (FieldName: Notes): Field is not a BLOB. [$2A01/10753]");
  EXPECT_EQ(EnxDatabaseError(&orphan, 0x2A01).Message(),
            "Ostrabase: <nil pointer> (FieldName: Notes): Field is not a BLOB. [$2A01/10753]");
  // Component exceptions know no fields: the field is named as a component.
  EXPECT_EQ(EnxComponentException(&field, 0x2A01).ComponentDisplayName(), "nxTable1Memo");
}

TEST_F(ExceptionForms, ServerDetailReachesTheClientRaisingForTheSameCode) {
  TestComponent table1("Table1", "TnxTable");
  // nxSetMessage returns the code it was given, so storing a detail and passing on the code can be
  // one expression.
  EXPECT_EQ(nxSetMessage(0x2728, kRootTableNotFound), 0x2728u);
  EnxDatabaseError e(&table1, 0x2728);
  EXPECT_EQ(e.Message(), "Ostrabase: Table1: Table does not exist. Root table \"Orders\" not found [$2728/10024]");
  EXPECT_TRUE(e.ExtendedMsg());
  // ErrorString() keeps the marker as stored; only the message shows it expanded.
  EXPECT_EQ(e.ErrorString(), kRootTableNotFound);
  // The database error resets the slot entirely.
  Slot s = ReadSlot();
  EXPECT_EQ(s.code, 0u);
  EXPECT_EQ(s.text, "");
}

TEST_F(ExceptionForms, DetailForAnotherCodeIsNotUsed) {
  TestComponent table1("Table1", "TnxTable");
  // The stored code is 0x2737 and the exception asks for 0x2728, so the standard text is used
  // without the detail.
  nxSetMessage(0x2737, "Child name separators are not allowed.");
  EXPECT_EQ(EnxDatabaseError(&table1, 0x2728).Message(), "Ostrabase: Table1: Table does not exist. [$2728/10024]");
  // Here the codes match, but an empty text does not count as an extended message.
  nxSetMessage(0x2728, "");
  EXPECT_FALSE(EnxBaseException(0x2728).ExtendedMsg());
}

TEST_F(ExceptionForms, WhoClearsTheSlot) {
  TestComponent engine("nxServerEngine1", "TnxServerEngine");

  // Component exceptions read the slot and leave it as it was.
  nxSetMessageFmt(0x2728, "%s Root table \"%s\" not found", kOrg.c_str(), "Orders");
  EnxComponentException c(&engine, 0x2728);
  EXPECT_EQ(c.Message(),
            "Ostrabase: nxServerEngine1: Table does not exist. Root table \"Orders\" not found [$2728/10024]");
  Slot s = ReadSlot();
  EXPECT_EQ(s.code, 0x2728u);
  EXPECT_EQ(s.text, kRootTableNotFound);

  // Base exceptions clear the text and keep the code, whatever form built them.
  EnxBaseException b(0x2728);
  EXPECT_EQ(b.Message(), "Ostrabase: Table does not exist. Root table \"Orders\" not found [$2728/10024]");
  s = ReadSlot();
  EXPECT_EQ(s.code, 0x2728u);
  EXPECT_EQ(s.text, "");
  nxSetMessage(0x2401, "pending");
  // This exception has no code and does not use the pending text, yet building it still empties
  // the slot text.
  EnxBaseException other("unrelated");
  EXPECT_EQ(ReadSlot().text, "");
}

TEST_F(ExceptionForms, SlotIsPerThread) {
  nxSetMessage(0x2728, "main thread detail");
  // Starts with values an untouched slot does not hold, so the zero and the empty text must come
  // from the read in the thread.
  Slot seen{1, "x"};
  // The join ends the thread before seen is examined, so the two threads never access it at the
  // same time.
  std::thread([&] { seen = ReadSlot(); }).join();
  EXPECT_EQ(seen.code, 0u);
  EXPECT_EQ(seen.text, "");
  EXPECT_EQ(ReadSlot().text, "main thread detail");
}

TEST_F(ExceptionForms, CheckRaisesOnlyForNonZeroCodes) {
  TestComponent db("nxDatabase1", "TnxDatabase");
  EXPECT_NO_THROW(nxCheck(0));
  EXPECT_NO_THROW(nxDatabaseCheck(&db, 0));
  EXPECT_NO_THROW(nxcCheck<EnxStateComponentException>(&db, 0));
  try {
    nxCheck(0x2202);
    // Reached only when nothing was thrown. FAIL() records the failure and returns, so the handler
    // below cannot swallow it.
    FAIL();
  } catch (const EnxBaseException& e) {
    EXPECT_EQ(e.ErrorCode(), 0x2202u);
  }
  try {
    nxDatabaseCheck(&db, 0x271E);
    FAIL();
  } catch (const EnxDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Ostrabase: nxDatabase1: Unknown database. [$271E/10014]");
  }
  try {
    nxcCheck<EnxStateComponentException>(&db, 0x3C69);
    FAIL();
  } catch (const EnxComponentException& e) {
    EXPECT_STREQ(e.ClassName(), "EnxStateComponentException");
  }
}

// The same two lines go through both classes. The component exception leaves the line feed as
// given, whereas the database error joins the lines with CR LF and ends them with a blank line,
// which puts the code on a line of its own.
TEST_F(ExceptionForms, ComponentExceptionsKeepTrailingBlankLines) {
  TestComponent engine("nxServerEngine1", "TnxServerEngine");
  EXPECT_EQ(EnxComponentException(&engine, "first\nsecond").Message(),
            "Ostrabase: nxServerEngine1: first\nsecond [no error code]");
  EXPECT_EQ(EnxDatabaseError(&engine, "first\nsecond").Message(),
            "Ostrabase: nxServerEngine1: first\r\nsecond\r\n\r\n [no error code]");
}
