/*
 * Exercises the tree of named values an exception can carry: filling it, rendering it as indented
 * text, encoding it to Base64 and decoding it again. Fill and kFilledText belong together, since
 * the rendering and round-trip tests compare one with the other; a change to either needs the
 * matching change. Folder and Table point at each other to drive the cycle and exclusion handling
 * of AddObject. Further tests cover input that cannot be decoded, both directly and as a detail
 * inside an exception.
 */
#include <gtest/gtest.h>

#include "engine/errors/nxllBase64.h"
#include "engine/errors/nxllException.h"

using namespace nx::errors;

namespace {

// Two objects that describe each other: a folder listing its table and the table naming its folder.
class Table;
class Folder : public InxExceptionDescribable {
public:
  const Table* table = nullptr;
  void DescribeForException(TnxExceptionDataContainer& aContainer) const override;
};
class Table : public InxExceptionDescribable {
public:
  const Folder* folder = nullptr;
  void DescribeForException(TnxExceptionDataContainer& aContainer) const override {
    aContainer.AddString("Name", "Orders");
    aContainer.AddObject("Folder", folder);
  }
};
// Defined after Table is complete, because only then can the Table pointer be used as an
// InxExceptionDescribable.
void Folder::DescribeForException(TnxExceptionDataContainer& aContainer) const {
  aContainer.AddString("Path", "/data");
  aContainer.AddObject("Table", table);
}

// Values are rendered in the order they are added, so the order of these calls is part of the
// expected text.
void Fill(TnxExceptionDataContainer& c) {
  c.AddString("Path", "/data/kellnote");
  // This is -(2^53 + 1), which a double cannot hold, so a detour through floating point would
  // change the last digit.
  c.AddInteger("Big", -9007199254740993LL);
  c.AddBoolean("InMemOnly", true);
  c.AddFloat("Ratio", 0.25);
  c.AddVariant("Nothing", std::monostate{});
  c.AddVariant("Count", int64_t{7});
  c.AddVariant("Label", std::string("v"));
  c.AddString("Lines", "first\r\nsecond\nthird");
  TnxExceptionDataContainer& nested = c.AddContainer("Nested");
  nested.AddString("Inner", "1");
  nested.AddContainer("Deeper").AddBoolean("Flag", false);
  // An entry of the form name=value is shown under its name, any other under its position. "loose"
  // becomes [1] because the named entry before it still counts.
  c.AddStrings("Databases", {"Name=Main", "loose"});
}

const char* kFilledText =
    "Path: /data/kellnote\r\n"
    "Big: -9007199254740993\r\n"
    "InMemOnly: True\r\n"
    "Ratio: 0.25\r\n"
    "Nothing: Null\r\n"
    "Count: 7\r\n"
    "Label: v\r\n"
    "Lines:\r\n"
    "  first\r\n"
    "  second\r\n"
    "  third\r\n"
    "Nested:\r\n"
    "  Inner: 1\r\n"
    "  Deeper:\r\n"
    "    Flag: False\r\n"
    "Databases:\r\n"
    "  Name: Main\r\n"
    "  [1]: loose\r\n";

}  // namespace

TEST(ExceptionData, TextRendering) {
  TnxExceptionDataContainer c("ExceptionData");
  Fill(c);
  EXPECT_EQ(c.AsText(), kFilledText);
  const TnxExceptionDataValue* nested = c.Find("Nested");
  ASSERT_NE(nested, nullptr);
  // Item(1) is "Deeper", added after "Inner". The cast relies on "Nested" having been added as a
  // container.
  EXPECT_EQ(static_cast<const TnxExceptionDataContainer*>(nested)->Item(1).Parent(), nested);
  EXPECT_EQ(nested->Parent(), &c);
}

TEST(ExceptionData, EncodedFormRoundTrips) {
  TnxExceptionDataContainer c("ExceptionData");
  Fill(c);
  std::string encoded = c.Encode();
  auto decoded = TnxExceptionDataContainer::Decode(encoded);
  EXPECT_EQ(decoded->AsText(), kFilledText);
  EXPECT_EQ(decoded->Encode(), encoded);
  // A variant holding "v" and a plain string "v" render alike, so only the dynamic type shows that
  // the kind of value survived.
  auto* label = dynamic_cast<const TnxExceptionDataVariantValue*>(decoded->Find("Label"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(std::get<std::string>(label->Value()), "v");
}

// Pins the exact encoded form. A layout change made to both Encode and Decode would still pass the
// round trip but fails here.
TEST(ExceptionData, EncodedBytes) {
  // "EDV", version 1, no values.
  EXPECT_EQ(TnxExceptionDataContainer().Encode(), "RURWAQAAAAAAAAA=");
  // One integer value named N holding -2.
  TnxExceptionDataContainer c;
  c.AddInteger("N", -2);
  EXPECT_EQ(c.Encode(), "RURWAQAAAAEAAAACAQAAAE7+/////////w==");
}

TEST(ExceptionData, DamagedFormsFailWithIncompatibleStream) {
  const char* damaged[] = {
      "not base64!",
      "RURYAQAAAAAAAAA=",                      // "EDX"
      "RURWAgAAAAAAAAA=",                      // version 2
      "RURWAQAAAAUAAAA=",                      // five values announced, none present
      "RURWAQAAAAEAAAACAQAAAE7+////",          // cut inside a value
      "",
  };
  for (const char* text : damaged) {
    try {
      TnxExceptionDataContainer::Decode(text);
      // Reached only if Decode returned. It records the failure without leaving the loop, so the
      // remaining inputs are still tried.
      ADD_FAILURE() << text;
    } catch (const EnxBaseException& e) {
      EXPECT_EQ(e.ErrorCode(), 0x3C8Au) << text;
    }
  }
  // Inside an exception a damaged detail stays a detail and the exception is still built.
  const std::string thorn = "\xC3\xBE";
  EnxBaseException e(0x2728, "t<[--!" + thorn + "$ExceptionData$=QUJD" + thorn + "!--]>");
  EXPECT_EQ(e.CustomInfos().Value("$ExceptionData$"), "QUJD");
  EXPECT_TRUE(e.ExceptionData()->Empty());
}

TEST(ExceptionData, CyclesAndExcludedObjects) {
  Folder folder;
  Table table;
  folder.table = &table;
  table.folder = &folder;

  // The third argument names the object this container describes, so the root counts in the
  // history. The path is folder, table, folder again, hence "2 step up".
  TnxExceptionDataContainer c("ExceptionData", nullptr, &folder);
  folder.DescribeForException(c);
  EXPECT_EQ(c.AsText(),
            "Path: /data\r\n"
            "Table:\r\n"
            "  Name: Orders\r\n"
            "  Folder: [Omitted to prevent cycle. Object already present 2 step up in history.]\r\n");

  TnxExceptionDataContainer d("ExceptionData");
  // Set on the root, yet it also takes effect inside the nested Table container.
  d.Exclude(&folder);
  d.AddObject("Table", &table);
  d.AddObject("Missing", static_cast<const Table*>(nullptr));
  EXPECT_EQ(d.AsText(),
            "Table:\r\n"
            "  Name: Orders\r\n"
            "  Folder: [Excluded]\r\n"
            "Missing: <nil pointer>\r\n");
}

TEST(Base64, StandardVectors) {
  // The plain texts have one, two or no bytes left over after groups of three, which gives two,
  // one or no padding signs.
  struct Case {
    const char* plain;
    const char* encoded;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xFF\xFE", "//4="}};
  for (const auto& c : cases) {
    EXPECT_EQ(nxBase64Encode(c.plain), c.encoded);
    EXPECT_EQ(nxBase64Decode(c.encoded), std::optional<std::string>(c.plain));
  }
  // In order: a length that is no multiple of four, too much padding, data after padding, a
  // character outside the alphabet, and leading padding.
  for (const char* bad : {"Zg=", "Z===", "Zg=a", "Zm9v*A==", "=Zm9"}) EXPECT_FALSE(nxBase64Decode(bad)) << bad;
}

TEST(ExceptionData, DamagedDetailLeavesTheSlotToComponentExceptions) {
  class Engine : public InxNamedComponent {
  public:
    std::string ComponentName() const override { return "nxServerEngine1"; }
    std::string ComponentClassName() const override { return "TnxServerEngine"; }
  } engine;
  const std::string thorn = "\xC3\xBE";
  const std::string detail = "t<[--!" + thorn + "$ExceptionData$=QUJD" + thorn + "!--]>";
  nxSetMessage(0x2728, detail);
  // Decode fails by raising an EnxBaseException, and building a plain one empties the slot text.
  // The checks below show that the damaged detail leaves the slot intact all the same.
  EnxComponentException e(&engine, 0x2728);
  EXPECT_EQ(e.Message(), "Ostrabase: nxServerEngine1: t [$2728/10024]");
  TnxResult code = 0;
  std::string text;
  GetLastConvertedException(code, text);
  EXPECT_EQ(code, 0x2728u);
  EXPECT_EQ(text, detail);
  // The component exception did not clear the slot, so this keeps the text from reaching a later
  // test on the same thread.
  SetLastConvertedException(0, "");
}
