// Validation of field names and of fields descriptors as read from a stored dictionary.
#include <gtest/gtest.h>

#include <functional>

#include "engine/structure/nxsdFieldsDescriptor.h"

namespace nx::structure {
namespace {

// Checks which field names are accepted and which stored layouts CheckValid refuses, with the
// error code and text of each refusal. The layout tests start from ValidFields, a consistent
// descriptor, change a few values through the setters and compare the exception that follows. The
// constant is the marker that ErrorString carries in front of the detail for codes 10038 and
// 10000; the other messages compared here come without it.
const std::string kOrg = "<[!\xC3\xBEOrg\xC3\xBE!>";

// Lengths 128 and 129 lie on both sides of the limit. Spaces are allowed inside a name but not at
// its ends, and an accented letter of two UTF-8 bytes is reported as one character.
TEST(FieldValidation, NameRules) {
  struct Case {
    std::string name;
    std::string detail;  // "" = valid
  } cases[] = {
      {"Customer Name", ""},
      {"a!#$%&()+-.@[]^_{}~09AZz", ""},
      {std::string(128, 'x'), ""},
      {"", "Empty string is not allowed."},
      {" lead", "Leading/trailing spaces are not allowed."},
      {"trail ", "Leading/trailing spaces are not allowed."},
      {std::string(129, 'x'), "Maximum length of 128 characters has been exceeded."},
      {"a*b", "\"*\" is not a valid character."},
      {"a,b", "\",\" is not a valid character."},
      {"x:y", "\":\" is not a valid character."},
      {"quote\"", "\"\"\" is not a valid character."},
      {"caf\xC3\xA9", "\"\xC3\xA9\" is not a valid character."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This function gives the bare reason, empty for a valid name. The constructor applies the
    // same rules and raises 10038 with the marker in front of that reason.
    EXPECT_EQ(nxNameValidationDetail(c.name), c.detail);
    if (c.detail.empty()) {
      EXPECT_NO_THROW(TnxFieldDescriptor(nullptr, c.name, "", nxtInt32, 0, 0, false));
      continue;
    }
    try {
      TnxFieldDescriptor field(nullptr, c.name, "", nxtInt32, 0, 0, false);
      ADD_FAILURE() << "no exception";
    } catch (const EnxFieldDescriptorException& e) {
      EXPECT_EQ(e.ErrorCode(), 10038u);
      EXPECT_EQ(e.ErrorString(), kOrg + " " + c.detail);
    }
  }
}

// A valid descriptor of four fields as a stored dictionary would hold it.
std::unique_ptr<TnxFieldsDescriptor> ValidFields() {
  auto fields = std::make_unique<TnxFieldsDescriptor>();
  fields->AddField("Id", "", nxtAutoInc, 0, 0, false);
  fields->AddField("Name", "", nxtShortString, 20, 0, true);
  fields->AddField("Price", "", nxtCurrency, 10, 2, false);
  fields->AddField("Rev", "", nxtRecRev, 0, 0, false);
  // Gives offsets 0, 4, 25 and 33 for lengths 4, 21, 8 and 4, so the fields end at 37 and the
  // bitmap starts at 40.
  fields->UpdateSetupAndOffsets();
  return fields;
}

TEST(FieldValidation, StoredValuesMustMatchTheNormalisedLayout) {
  struct Case {
    const char* what;
    std::function<void(TnxFieldsDescriptor&)> damage;
    uint32_t code;
    std::string message;
  } cases[] = {
      {"offset", [](auto& f) { f.FieldDescriptor(2)->SetOffset(26); }, 10003,
       "fdOffset is wrong for field 2 (Price). Expected 25 found 26."},
      {"duplicate", [](auto& f) { f.FieldDescriptor(3)->SetName("PRICE"); }, 10009, "Duplicated field name: PRICE"},
      {"units", [](auto& f) { f.FieldDescriptor(1)->SetUnits(300); }, 10003,
       "fdUnits is wrong for field 1 (Name). Expected 255 found 300."},
      {"decimals", [](auto& f) { f.FieldDescriptor(2)->SetDecPl(5); }, 10003,
       "fdDecPl is wrong for field 2 (Price). Expected 4 found 5."},
      {"required", [](auto& f) { f.FieldDescriptor(0)->SetRequired(true); }, 10003,
       "fdRequired is wrong for field 0 (Id). Expected False found True."},
      {"length", [](auto& f) { f.FieldDescriptor(3)->SetLength(8); }, 10003,
       "fdLength is wrong for field 3 (Rev). Expected 4 found 8."},
      {"interval", [](auto& f) { f.FieldDescriptor(2)->SetType(nxtInterval); f.FieldDescriptor(2)->SetUnits(0);
                                 // Currency and Interval are both 8 bytes long, so with units and
                                 // decimals zeroed the layout still fits and the type itself is
                                 // what gets refused.
                                 f.FieldDescriptor(2)->SetDecPl(0); }, 10001, "Interval is not supported as a field type"},
      {"units zero", [](auto& f) { f.FieldDescriptor(1)->SetUnits(0); f.FieldDescriptor(1)->SetLength(1);
                                   // With no units just the length byte remains, which moves the
                                   // next fields to 5 and 13, the end to 17 and the bitmap to 20.
                                   // Without these changes the case would also contain layout
                                   // errors of code 10003.
                                   f.FieldDescriptor(2)->SetOffset(5); f.FieldDescriptor(3)->SetOffset(13);
                                   f.SetLogRecLen(17); f.SetLogRecLenAlign(20); }, 10001, "Units must be > 0"},
      {"second autoinc", [](auto& f) { f.FieldDescriptor(3)->SetType(nxtAutoInc); }, 15501, ""},
      {"second recrev", [](auto& f) { f.FieldDescriptor(0)->SetType(nxtRecRev); }, 15506, ""},
      {"record length", [](auto& f) { f.SetLogRecLen(28); f.SetLogRecLenAlign(28); }, 10003,
       "fsdLogRecLen is wrong. Expected 37 found 28."},
      {"bitmap offset", [](auto& f) { f.SetLogRecLenAlign(44); }, 10003,
       "fsdLogRecLenAlign is wrong. Expected 40 found 44."},
      {"unknown type", [](auto& f) { f.FieldDescriptor(2)->SetType(static_cast<TnxFieldType>(40)); }, 10000,
       kOrg + " Field 2 (Price) has the type 40."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh descriptor for each case, checked before the damage, ties the error to that damage
    // alone.
    auto fields = ValidFields();
    ASSERT_NO_THROW(fields->CheckValid(false));
    c.damage(*fields);
    try {
      fields->CheckValid(false);
      ADD_FAILURE() << "no exception";
    } catch (const nx::errors::EnxBaseDictionaryException& e) {
      EXPECT_EQ(e.ErrorCode(), c.code);
      EXPECT_EQ(e.ErrorString(), c.message);
    }
  }
}

TEST(FieldValidation, EmptyDescriptorAndRenumbering) {
  TnxFieldsDescriptor empty;
  try {
    empty.CheckValid(false);
    FAIL();
  } catch (const EnxFieldsDescriptorException& e) {
    EXPECT_EQ(e.ErrorCode(), 10003u);
    EXPECT_EQ(e.ErrorString(), "FieldsDescriptor requires a minimum of one field");
  }
  auto fields = ValidFields();
  // A wrong field number is no error: CheckValid replaces it with the position in the list.
  fields->FieldDescriptor(2)->SetNumber(7);
  fields->CheckValid(false);
  EXPECT_EQ(fields->FieldDescriptor(2)->Number(), 2);
}

TEST(FieldValidation, VersionOneLayoutIsValid) {
  auto fields = ValidFields();  // 37 bytes of fields
  fields->SetDictionaryVersion(1);
  // The bitmap starts right at 37, and 37 + 4 = 41 is rounded up to 44. Activating the cache must
  // not change that length.
  fields->SetLogRecLenAlign(37);
  EXPECT_NO_THROW(fields->CheckValid(false));
  EXPECT_EQ(fields->NullBitmapOffset(), 37);
  EXPECT_EQ(fields->GetRecordLength(), 44);
  fields->ActivateCache();
  EXPECT_EQ(fields->GetRecordLength(), 44);
}

}  // namespace
}  // namespace nx::structure
