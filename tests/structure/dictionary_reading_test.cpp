// Reading whole dictionaries: every dictionary version, the stored forms of the fixture tables,
// the tolerated spellings, the validation after reading and the read-only tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "dictionary_test_support.h"
#include "engine/structure/nxsdEngineRegistry.h"

namespace {

using namespace dictionary_tests;
using Bytes = std::vector<uint8_t>;

// Writes the small table in versions 1 to 4 and reads each back, so one list of expectations holds
// for the four layouts. The exception is ddUseByteOrderForWideString, which is expected to be set
// for version 4 alone. ASSERT is used where later lines would index or dereference the value just
// checked.
TEST(DictionaryReading, EveryVersionReadsBackWhatWasWritten) {
  for (int32_t version = 1; version <= 4; ++version) {
    TnxDataDictionary source;
    BuildSmallTable(source);
    // The additions to the small table differ from what a reader would fill in by itself: a second
    // file with its own extension and block size, and a default index other than 0. A value lost
    // on the way then shows up as a mismatch.
    source.Files().AddFile("blb", "BLOBs", nxbs8k);
    source.tdIndicesDescriptor->midDefaultIndex = 1;
    TnxDataDictionary read;
    ReadBytes(read, testkit::WriteDictionary(source, version), "People");
    SCOPED_TRACE(version);
    EXPECT_EQ(read.ddVersion, version);
    EXPECT_EQ(read.ddBaseName, "People");
    EXPECT_EQ(read.HeaderSignature, "NX!2");
    ASSERT_EQ(read.Fields().FieldCount(), 3);
    EXPECT_EQ(read.Fields().FieldDescriptor(1)->Name(), "Name");
    EXPECT_EQ(read.Fields().FieldDescriptor(1)->Desc(), "the name");
    EXPECT_EQ(read.Fields().FieldDescriptor(1)->Type(), nxtShortString);
    // Fields are packed without gaps: the 32-bit integer takes bytes 0 to 3 and the short string
    // the 11 bytes after it, so the third field starts at 4 + 11 = 15.
    EXPECT_EQ(read.Fields().FieldDescriptor(2)->Offset(), 15);
    EXPECT_TRUE(read.Fields().FieldDescriptor(0)->Required());
    ASSERT_EQ(read.Files().FileCount(), 2);
    EXPECT_EQ(read.Files().FileDescriptor(1)->fdExtension, "blb");
    EXPECT_EQ(read.Files().FileDescriptor(1)->fdBlockSize, nxbs8k);
    ASSERT_NE(read.tdIndicesDescriptor, nullptr);
    EXPECT_EQ(read.tdIndicesDescriptor->IndexCount(), 2);
    EXPECT_EQ(read.tdIndicesDescriptor->midDefaultIndex, 1);
    auto* key = read.tdIndicesDescriptor->IndexDescriptor(1)->KeyAs<TnxCompKeyDescriptor>();
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(key->KeyFieldCount(), 1);
    EXPECT_EQ(key->ckdKeyFields[0]->kfdFieldNumber, 1);
    // The class of the key field is checked as well as its number, because it is stored by name
    // and the reader has to create the matching descriptor from that name.
    EXPECT_TRUE(key->ckdKeyFields[0]->IsA(TnxTextKeyFieldDescriptor::StaticClass()));
    EXPECT_EQ(read.ddUseByteOrderForWideString, version == 4);
    ASSERT_NE(read.ddStreamDescriptor, nullptr);
    ASSERT_NE(read.tdRecordDescriptor, nullptr);
  }
}

// The same two fields are written in versions 1 and 2. The logical length is 10 either way, but
// only version 2 rounds it up before the bitmap.
TEST(DictionaryReading, VersionOneRecordsKeepTheBitmapRightAfterTheFields) {
  TnxDataDictionary source;
  source.Fields().AddField("A", "", nxtInt32, 0, 0, false);
  source.Fields().AddField("B", "", nxtShortString, 5, 0, false);  // 4 + 6 = 10 bytes
  source.Fields().UpdateSetupAndOffsets();
  for (int32_t version : {1, 2}) {
    TnxDataDictionary read;
    ReadBytes(read, testkit::WriteDictionary(source, version));
    EXPECT_EQ(read.Fields().LogRecLen(), 10);
    // LogRecLenAlign is where the fields end and the bitmap may begin. Version 1 keeps 10, while
    // version 2 goes to the next multiple of four, 12. The complete record still comes to 16 bytes
    // in both, so the total length can't be used to tell the two layouts apart.
    EXPECT_EQ(read.Fields().LogRecLenAlign(), version == 1 ? 10 : 12);
    EXPECT_EQ(read.Fields().GetRecordLength(), 16);
  }
}

// Class names and type names are accepted in upper or lower case. The replacements have the same
// length as the originals, so the length byte stored before each name stays right and the rest of
// the stream doesn't move.
TEST(DictionaryReading, ToleratedSpellingsOfNamesAndTypes) {
  TnxDataDictionary source;
  BuildSmallTable(source);
  Bytes bytes = testkit::WriteDictionary(source, 3);
  ASSERT_TRUE(ReplaceBytes(bytes, "TnxBaseRecordDescriptor", "TNXBASERECORDDESCRIPTOR"));
  ASSERT_TRUE(ReplaceBytes(bytes, "TnxTextKeyFieldDescriptor", "tnxtextkeyfielddescriptor"));
  ASSERT_TRUE(ReplaceBytes(bytes, "nxtInt32", "nxtint32"));
  ASSERT_TRUE(ReplaceBytes(bytes, "nxtShortString", "NXTSHORTSTRING"));
  TnxDataDictionary read;
  ReadBytes(read, bytes);
  EXPECT_EQ(read.Fields().FieldDescriptor(0)->Type(), nxtInt32);
  EXPECT_EQ(read.Fields().FieldDescriptor(1)->Type(), nxtShortString);
  // Compares addresses: the odd spelling must lead to the one registered class object, not to some
  // class that merely carries an equal name.
  EXPECT_EQ(&read.tdRecordDescriptor->GetClass(), &TnxBaseRecordDescriptor::StaticClass());
}

// Rebuilds the stream with the version held in a four-byte integer instead of the one-byte form
// the writer picks, and expects the same value from it.
TEST(DictionaryReading, DictionaryVersionStoredInAnyIntegerWidth) {
  TnxDataDictionary source;
  BuildSmallTable(source);
  Bytes bytes = testkit::WriteDictionary(source, 3);
  // Ident "Ostrabase" takes 11 bytes; the version follows as 02 03.
  ASSERT_EQ(bytes[11], 0x02);
  // Keeps bytes 0 to 10, the tag, the length byte and the nine letters, and then appends tag 04
  // with the value 3 in four bytes, lowest byte first.
  Bytes wide(bytes.begin(), bytes.begin() + 11);
  for (uint8_t b : {0x04, 0x03, 0x00, 0x00, 0x00}) wide.push_back(b);
  // Copying resumes at byte 13 because the old tag and value filled bytes 11 and 12. Resuming
  // earlier would leave remains of the old version in front of the next value.
  wide.insert(wide.end(), bytes.begin() + 13, bytes.end());
  TnxDataDictionary read;
  ReadBytes(read, wide);
  EXPECT_EQ(read.ddVersion, 3);
}

// Stores two default values, one without the options part and one with changed options. The first
// must come back with the standard options, the second with its own, so a reader that ignored the
// part or always expected it would fail.
TEST(DictionaryReading, DefaultValueWithoutItsOptionsPartTakesTheDefaults) {
  TnxDataDictionary source;
  BuildSmallTable(source);
  TnxFieldDescriptor* id = source.Fields().FieldDescriptor(0);
  auto def = std::make_unique<TnxConstDefaultValueDescriptor>(id);
  def->bdvHasBDVD = false;
  // The constant is kept as raw field bytes, lowest first: 2A 00 00 00 is 42 in the four bytes of
  // the integer field.
  def->cdvDefaultValue = {0x2A, 0, 0, 0};
  id->SetDefaultValue(std::move(def));
  auto cur = std::make_unique<TnxCurrentDateTimeDefaultValueDescriptor>(source.Fields().FieldDescriptor(2));
  // Both options are moved away from the values expected of the first descriptor, where
  // ApplyOnModify is false and aaClient is true. They can therefore come back only if the stored
  // part was really read.
  cur->bdvApplyOnModify = true;
  cur->bdvApplyAt.aaClient = false;
  source.Fields().FieldDescriptor(2)->SetDefaultValue(std::move(cur));

  TnxDataDictionary read;
  ReadBytes(read, testkit::WriteDictionary(source, 4));
  auto* readDef = dynamic_cast<TnxConstDefaultValueDescriptor*>(read.Fields().FieldDescriptor(0)->DefaultValue());
  ASSERT_NE(readDef, nullptr);
  EXPECT_FALSE(readDef->bdvHasBDVD);
  EXPECT_TRUE(readDef->bdvApplyOnInsert);
  EXPECT_FALSE(readDef->bdvApplyOnModify);
  EXPECT_FALSE(readDef->bdvOverwriteNonNull);
  EXPECT_TRUE(readDef->bdvApplyAt.aaServer && readDef->bdvApplyAt.aaClient);
  EXPECT_EQ(readDef->cdvDefaultValue, (Bytes{0x2A, 0, 0, 0}));
  // A cast to the base class is enough here, since the options under test are declared there and
  // are shared by both kinds of default value.
  auto* readCur = dynamic_cast<TnxBaseDefaultValueDescriptor*>(read.Fields().FieldDescriptor(2)->DefaultValue());
  ASSERT_NE(readCur, nullptr);
  EXPECT_TRUE(readCur->bdvApplyOnModify);
  EXPECT_FALSE(readCur->bdvApplyAt.aaClient);
}

// The stream breaks off at its very end, after the descriptors have been stored. Even so the
// reader must not leave a partly read tree behind: the dictionary shows the default one, with no
// fields, one file and the sequential index.
TEST(DictionaryReading, MissingClosingIdentifierIsAReadErrorAndLeavesTheDefaultTree) {
  TnxDataDictionary source;
  BuildSmallTable(source);
  Bytes bytes = testkit::WriteDictionary(source, 3);
  // Eleven bytes are the size of the stored identifier: tag, length byte and nine letters. What
  // comes before it stays complete, so the failure arises at the closing identifier and not inside
  // a descriptor.
  bytes.resize(bytes.size() - 11);
  TnxDataDictionary read;
  Failure f = Catch([&] { ReadBytes(read, bytes); });
  EXPECT_EQ(f.className, "EnxReadError");
  EXPECT_EQ(f.text, "Stream read error");
  EXPECT_EQ(read.Fields().FieldCount(), 0);
  EXPECT_EQ(read.Files().FileCount(), 1);
  ASSERT_NE(read.tdIndicesDescriptor, nullptr);
  EXPECT_EQ(read.tdIndicesDescriptor->IndexDescriptor(0)->idName, "Sequential Access Index");
  EXPECT_NE(read.tdIndicesDescriptor->IndexDescriptor(0)->KeyAs<TnxRefKeyDescriptor>(), nullptr);
  EXPECT_EQ(read.ddVersion, 3);
  EXPECT_EQ(read.HeaderSignature, "NX!2");
}

// One fault per case, put into a valid small table, and the failure it must give.
struct FaultCase {
  const char* name;
  std::function<void(TnxDataDictionary&)> build;   // change before writing
  std::function<void(Bytes&)> patch;                // change of the stored bytes
  // Several cases share a code, for example 0x2714 for a missing descriptor, an empty composite
  // key and a bad block size, so the text is compared too.
  uint32_t code;
  std::string text;
};

// Each case runs in the order build, write, patch, read. Faults that the tree itself can express
// are made in build, and the writer has to store them without complaint because writing happens
// outside Catch. Faults that the tree can't express, such as an unknown class name, are patched
// into the finished bytes.
TEST(DictionaryReading, ValidationFailuresCarryTheirCodesAndTexts) {
  // The loop calls both functions of a case without asking whether they are set, and calling an
  // empty std::function throws std::bad_function_call. These two do nothing and fill the unused
  // place.
  auto noPatch = [](Bytes&) {};
  auto noBuild = [](TnxDataDictionary&) {};
  FaultCase cases[] = {
      {"no stream descriptor", [](TnxDataDictionary& d) { d.ddStreamDescriptor.reset(); }, noPatch, 0x2714,
       "A stream descriptor is required"},
      {"no record descriptor", [](TnxDataDictionary& d) { d.tdRecordDescriptor.reset(); }, noPatch, 0x2714,
       "A record descriptor is required"},
      {"no file", [](TnxDataDictionary& d) { d.Files().Clear(); }, noPatch, 0x2713,
       "FilesDescriptor requires a minimum of one file"},
      {"duplicated extension",
       [](TnxDataDictionary& d) { d.Files().AddFile("ix"); d.Files().AddFile("IX"); }, noPatch, 0x2719,
       "Duplicated file extension: \"IX\""},
      {"invalid extension", [](TnxDataDictionary& d) { d.Files().AddFile("a*b"); }, noPatch, 0x273A,
       "Invalid file extension. \"*\" is not a valid character."},
      {"invalid index name",
       [](TnxDataDictionary& d) { d.tdIndicesDescriptor->AddIndex<TnxRefKeyDescriptor>(" lead", 0); }, noPatch,
       0x2726, "Invalid index name. Leading/trailing spaces are not allowed."},
      {"too many indexes",
       [](TnxDataDictionary& d) {
         // The small table already has two indexes, so this makes 258. The numbered names are all
         // different, which keeps the check for duplicated names from being the one that fails.
         for (int i = 0; i < 256; ++i) d.tdIndicesDescriptor->AddIndex<TnxRefKeyDescriptor>("I" + std::to_string(i), 0);
       },
       noPatch, 0x250F, "Too many indexes on table."},
      {"record in a missing file", [](TnxDataDictionary& d) { d.tdRecordDescriptor->brdFileNumber = 3; },
       noPatch, 0x270F, "Invalid file number: 3"},
      {"duplicated index name",
       [](TnxDataDictionary& d) { d.tdIndicesDescriptor->AddIndex<TnxRefKeyDescriptor>("byname", 0); },
       noPatch, 0x2719, "Duplicated index name: byname"},
      {"default index beyond the last", [](TnxDataDictionary& d) { d.tdIndicesDescriptor->midDefaultIndex = 7; },
       noPatch, 0x270F, "Invalid default index number: 7"},
      {"composite key without fields",
       [](TnxDataDictionary& d) { d.tdIndicesDescriptor->AddIndex<TnxCompKeyDescriptor>("Empty", 0); }, noPatch,
       0x2714, "Composite key requires a minimum of one field"},
      {"key field on a missing field",
       [](TnxDataDictionary& d) {
         // The small table has fields 0 to 2. AddKeyField takes the number 9 without a failure
         // here, and the check comes when the stored dictionary is read.
         d.tdIndicesDescriptor->AddIndex<TnxCompKeyDescriptor>("Bad", 0)->KeyAs<TnxCompKeyDescriptor>()->AddKeyField(9);
       },
       noPatch, 0x270F, "Invalid field number: 9"},
      {"locale not installed", [](TnxDataDictionary& d) { d.CreateLocaleDescriptor().ldLocale = 0x7F7F; }, noPatch,
       0x273B, "Locale not supported/installed: 32639"},
      {"invalid code page",
       [](TnxDataDictionary& d) { d.CreateLocaleDescriptor().ldOverrideStorageCodepage = 4711; }, noPatch, 0x273B,
       "Invalid codepage: 4711"},
      {"default value on a BLOB field",
       [](TnxDataDictionary& d) {
         // The new field changes the layout, so the offsets are worked out again before the
         // dictionary is written. The default value is then tied to that same field, and the
         // expected text names both its class and the field type.
         auto* f = d.Fields().AddField("Memo", "", nxtBlobMemo, 0, 0, false);
         d.Fields().UpdateSetupAndOffsets();
         f->SetDefaultValue(std::make_unique<TnxEmptyDefaultValueDescriptor>(f));
       },
       noPatch, 0x2711, "\"TnxEmptyDefaultValueDescriptor\" is not supported for field type \"nxtBlobMemo\""},
      {"unknown record class", noBuild,
       [](Bytes& b) { ReplaceBytes(b, "TnxBaseRecordDescriptor", "TnxBaseRecordXescriptor"); }, 0x3C8B,
       "RecordDescriptor class is not supported: TnxBaseRecordXescriptor"},
      {"unknown field type", noBuild, [](Bytes& b) { ReplaceBytes(b, "nxtDate", "nxtDaze"); }, 0x3C8A,
       "Incompatible stream"},
      {"block size not a power of two", [](TnxDataDictionary& d) { d.Files().FileDescriptor(0)->fdBlockSize = nxbs16k; },
       [](Bytes& b) {
         // 16384 is stored as 03 00 40; make it 16385.
         std::string s(b.begin(), b.end());
         // The length 3 is given because the pattern contains a zero byte. Built from the literal
         // alone, the string would end after 03 and match the first such byte in the stream.
         size_t at = s.find(std::string("\x03\x00\x40", 3));
         // The byte after the tag is the low one, so 00 40 becomes 01 40, which is 0x4001 or
         // 16385. The stream keeps its length.
         b[at + 1] = 0x01;
       },
       0x2714, "16385 is not a valid BlockSize"},
      {"dictionary version 5", noBuild, [](Bytes& b) { b[12] = 5; }, 0x3C8A, "Incompatible stream"},
      {"fields part marked absent", noBuild,
       [](Bytes& b) {
         std::string s(b.begin(), b.end());
         // The name has 16 letters, so the position moves from its first letter to the byte right
         // behind it, where the mark for a present part is stored.
         size_t at = s.find("FieldsDescriptor") + 16;
         // 08 is the tag for False. The part's contents still follow, but a dictionary can't do
         // without its fields, so the reader refuses the stream at the mark.
         b[at] = 0x08;
       },
       0x3C8A, "Incompatible stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TnxDataDictionary source;
    BuildSmallTable(source);
    c.build(source);
    // The bytes are made anew for each case from a fresh source, so a patch or a changed tree
    // can't carry over into the next one.
    Bytes bytes = testkit::WriteDictionary(source, 3);
    c.patch(bytes);
    TnxDataDictionary read;
    Failure f = Catch([&] { ReadBytes(read, bytes); });
    // Checked separately so that a read that wrongly succeeds is reported as such, and not just as
    // a differing code and text.
    EXPECT_TRUE(f.raised);
    EXPECT_EQ(f.code, c.code);
    EXPECT_EQ(f.text, c.text);
    EXPECT_EQ(read.Fields().FieldCount(), 0);  // the default tree again
  }
}

// Version 2 has to bring back the BLOB descriptor with its file number, while a table written
// without indexes comes back with a null index descriptor and not with the default one. Code that
// uses tdIndicesDescriptor after reading must allow for null.
TEST(DictionaryReading, LegacyLayoutNamesTheBlobFileAndDropsAnEmptyIndexList) {
  TnxDataDictionary source;
  source.Fields().AddField("Memo", "", nxtBlobMemo, 0, 0, false);
  source.Fields().UpdateSetupAndOffsets();
  source.Files().AddFile("blb");
  // A new dictionary already has file 0, so the file just added is number 1, and that is the
  // number the BLOB descriptor must keep.
  source.CreateBlobDescriptor<TnxBaseBlobDescriptor>()->bbdFileNumber = 1;
  // A new dictionary starts with an index descriptor of its own, so it has to be taken out to get
  // a table without one.
  source.RemoveIndicesDescriptor();
  TnxDataDictionary read;
  ReadBytes(read, testkit::WriteDictionary(source, 2));
  ASSERT_NE(read.tdBlobDescriptor, nullptr);
  EXPECT_EQ(read.tdBlobDescriptor->bbdFileNumber, 1);
  EXPECT_EQ(read.tdIndicesDescriptor, nullptr);
  ASSERT_NE(read.tdAutoIncDescriptor, nullptr);
  // Extensions are found without regard to case. The empty extension belongs to file 0, and an
  // unknown one gives -1 and raises nothing, so callers must test the result before using it as a
  // file number.
  EXPECT_EQ(read.GetFileFromExt("BLB"), 1);
  EXPECT_EQ(read.GetFileFromExt(""), 0);
  EXPECT_EQ(read.GetFileFromExt("dat"), -1);
}

// Sets one locale for the table and another for a single field, then checks what each field ends
// up with once the tree is read-only, and that the tree refuses changes from then on.
TEST(DictionaryReading, ReadOnlyTreeFreezesLayoutCodePagesAndNames) {
  TnxDataDictionary source;
  BuildSmallTable(source);
  source.CreateLocaleDescriptor().ldLocale = 0x0419;  // Russian: code page 1251
  auto loc = std::make_unique<TnxLocaleDescriptor>(source.Fields().FieldDescriptor(1));
  loc->ldLocale = 0x0409;
  // The usual code page of locale 0x0409 is 1252 and that of the table is 1251, so 1250 can come
  // only from this override.
  loc->ldOverrideStorageCodepage = 1250;
  source.Fields().FieldDescriptor(1)->OwnPart(std::move(loc));
  TnxDataDictionary dict;
  ReadBytes(dict, testkit::WriteDictionary(source, 4));
  // Comes after reading, since reading fills the tree and a read-only tree refuses changes. The
  // record length, code pages and names below are asked for only after this call.
  dict.MakeReadOnly();
  EXPECT_EQ(dict.Fields().GetRecordLength(), 24);
  // Field 0 has no locale of its own and takes the code page of the table's locale, while field 1
  // prefers its own override.
  EXPECT_EQ(dict.Fields().FieldDescriptor(0)->StorageCodePage(), 1251u);
  EXPECT_EQ(dict.Fields().FieldDescriptor(1)->StorageCodePage(), 1250u);
  EXPECT_EQ(dict.GetStorageCodePage(), 1251u);
  EXPECT_EQ(dict.GetFieldFromName("BORN"), 2);
  EXPECT_EQ(dict.GetIndexFromName("byname"), 1);
  EXPECT_EQ(dict.GetIndexFromName("nope"), -1);
  Failure f = Catch([&] { dict.Files().AddFile("x"); });
  EXPECT_EQ(f.code, 0x3C8Cu);
  // Even a full reset is refused with the same code as adding a file, so a dictionary in this
  // state can't be emptied and used again through Clear.
  f = Catch([&] { dict.Clear(true); });
  EXPECT_EQ(f.code, 0x3C8Cu);
}

// Starts from a key and from one of its fields and looks for descriptors higher up. Addresses are
// compared, so the result must be the very object the dictionary owns and not an equal copy.
TEST(DictionaryReading, RelatedDescriptorsAreFoundUpTheTree) {
  TnxDataDictionary dict;
  BuildSmallTable(dict);
  auto* key = dict.tdIndicesDescriptor->IndexDescriptor(1)->KeyAs<TnxCompKeyDescriptor>();
  const TnxDictionaryItem& indices = key->ckdKeyFields[0]->GetRelatedDescriptorOfType(TnxMainIndicesDescriptor::StaticClass());
  EXPECT_EQ(&indices, dict.tdIndicesDescriptor.get());
  // The files descriptor is not above the key but in another branch of the dictionary, so the
  // search must also look at the parts owned by the items it passes on the way up.
  const TnxDictionaryItem& files = key->GetRelatedDescriptorOfType(TnxFilesDescriptor::StaticClass());
  EXPECT_EQ(&files, dict.ddFilesDescriptor.get());
  // The result is a reference and can't express "not found", so a type that is missing from the
  // tree raises a failure that names it.
  Failure f = Catch([&] { key->GetRelatedDescriptorOfType(TnxAuditDescriptor::StaticClass()); });
  EXPECT_EQ(f.code, 0x2208u);
  EXPECT_EQ(f.text, "No related Descriptor of type TnxAuditDescriptor could be found");
}

// A class is found only in its own family: the heap record class is known under Record and gives
// null under Blob. A family may also hold an alias, a second name that leads to the same class.
TEST(DictionaryRegistry, FamiliesFindClassesWithoutRegardToCase) {
  EXPECT_EQ(FindDescriptorClass(TnxDescriptorFamily::Record, "tnxheaprecorddescriptor"),
            &TnxHeapRecordDescriptor::StaticClass());
  EXPECT_EQ(FindDescriptorClass(TnxDescriptorFamily::Blob, "TnxHeapRecordDescriptor"), nullptr);
  EXPECT_EQ(FindDescriptorClass(TnxDescriptorFamily::Validations, "TnxValidationsDescriptor"),
            &TnxFieldValidationsDescriptor::StaticClass());
  auto withAliases = GetRegisteredDescriptors(TnxDescriptorFamily::Validations, true);
  auto without = GetRegisteredDescriptors(TnxDescriptorFamily::Validations, false);
  // The Validations family has exactly one alias, the name looked up above, so the two lists
  // differ by one. Registering another alias there means changing this number.
  EXPECT_EQ(withAliases.size(), without.size() + 1);
  for (const auto& [name, cls] : without) EXPECT_TRUE(SameTextNoCase(name, cls->Name));
  // Names that differ only in case count as duplicates, since a lookup couldn't tell them apart.
  // The second registration fails instead of replacing the first.
  Failure f = Catch([] { RegisterDescriptorClass(TnxAuditDescriptor::StaticClass(), "TNXAUDITDESCRIPTOR"); });
  EXPECT_EQ(f.code, 0x2719u);
}

// Stands in for a real engine and notes how it was built. The virtual destructor lets an engine of
// a derived class be deleted through a pointer to this one.
struct FakeEngine {
  virtual ~FakeEngine() = default;
  std::string made;
};

// The registry is given the engine's base type, the type of the factory's argument and a word for
// its messages: "Record" reappears in "Unknown Record engine". A taken name makes Register return
// false, whereas an unknown name makes CreateEngine raise a failure.
TEST(DictionaryRegistry, EnginesAreBuiltByNameOrRefused) {
  TnxEngineRegistry<FakeEngine, int> registry("Record");
  auto factory = [](int aValue) {
    auto e = std::make_unique<FakeEngine>();
    e->made = "static " + std::to_string(aValue);
    return e;
  };
  EXPECT_TRUE(registry.Register("nx1xDefault", factory));
  EXPECT_TRUE(registry.Register("Static", factory));
  EXPECT_FALSE(registry.Register("STATIC", factory));
  // The name is matched without regard to case, and the 7 is handed on to the factory, which
  // writes it into the text.
  EXPECT_EQ(registry.CreateEngine("NX1XDEFAULT", 7)->made, "static 7");
  Failure f = Catch([&] { registry.CreateEngine("Variable", 1); });
  EXPECT_EQ(f.code, 0x3C8Fu);
  EXPECT_EQ(f.text, "Unknown Record engine: \"Variable\"");
  // The refused "STATIC" leaves no entry, and the spelling of the first registration is kept.
  EXPECT_EQ(registry.Names(), (std::vector<std::string>{"nx1xDefault", "Static"}));
}

// The fixture tables were written by an independent writer; their "DICT" streams lie in one
// block each: a 4-byte length, a 4-byte link and the stream bytes.
Bytes FixtureDictionary(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  // The extra parentheses around the first iterator keep the line from being parsed as a function
  // declaration. A file that can't be opened gives an empty vector, which ends in the empty result
  // below.
  Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string s(file.begin(), file.end());
  size_t at = s.find(std::string("\x07\x09Ostrabase", 11));
  // The length and the link take the eight bytes before the stream, so a match nearer to the start
  // of the file can't have them, and reading them would run past the front of the vector.
  if (at == std::string::npos || at < 8) return {};
  // The length is stored lowest byte first. The top byte is cast before the shift because a value
  // of 0x80 or more, moved up by 24 bits, doesn't fit a signed int.
  uint32_t len = file[at - 8] | (file[at - 7] << 8) | (file[at - 6] << 16) | (uint32_t(file[at - 5]) << 24);
  // A length that reaches past the end of the file gives the empty result instead of a copy beyond
  // the vector.
  if (at + len > file.size()) return {};
  return Bytes(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + len));
}

const std::string kFixtures = std::string(NX_FIXTURES_DIR);

// Goes through the data folder of each fixture and reads every entry in it, whatever its
// extension. A file without a readable dictionary stream fails the test, so other files can't be
// put into those folders.
TEST(DictionaryFixtures, EveryFixtureDictionaryReads) {
  if (!std::filesystem::exists(kFixtures)) GTEST_SKIP() << "no fixtures on this machine";
  int read = 0;
  for (const auto& c : std::filesystem::directory_iterator(kFixtures)) {
    if (!std::filesystem::is_directory(c.path() / "data")) continue;
    for (const auto& f : std::filesystem::directory_iterator(c.path() / "data")) {
      SCOPED_TRACE(f.path().string());
      Bytes bytes = FixtureDictionary(f.path().string());
      ASSERT_FALSE(bytes.empty());
      TnxDataDictionary dict;
      ReadBytes(dict, bytes, f.path().stem().string());
      dict.MakeReadOnly();
      EXPECT_GT(dict.Fields().FieldCount(), 0);
      // The bitmap lies behind the fields, so the stored record must be longer than the fields
      // alone.
      EXPECT_GT(dict.Fields().GetRecordLength(), dict.Fields().LogRecLen());
      ++read;
    }
  }
  // Without this the test would pass on a fixture folder that exists but holds no tables.
  EXPECT_GT(read, 0);
}

TEST(DictionaryFixtures, InventoryTableAsStored) {
  Bytes bytes = FixtureDictionary(kFixtures + "/basic/data/Inventory.nx1");
  if (bytes.empty()) GTEST_SKIP() << "no fixtures on this machine";
  TnxDataDictionary dict;
  ReadBytes(dict, bytes, "Inventory");
  EXPECT_EQ(dict.ddVersion, 4);
  EXPECT_EQ(dict.HeaderSignature, "NX!2");
  EXPECT_EQ(dict.ddCurrentID, 23);
  const char* names[] = {"ID", "Sku", "Label", "Caption", "Weight", "Price", "Received", "Updated", "InStock", "Token"};
  TnxFieldType types[] = {nxtInt32, nxtShortString, nxtNullString, nxtWideString, nxtDouble,
                          nxtCurrency, nxtDate, nxtDateTime, nxtBoolean, nxtGuid};
  ASSERT_EQ(dict.Fields().FieldCount(), 10);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(dict.Fields().FieldDescriptor(i)->Name(), names[i]);
    EXPECT_EQ(dict.Fields().FieldDescriptor(i)->Type(), types[i]);
  }
  EXPECT_EQ(dict.Fields().FieldDescriptor(1)->Length(), 17);
  EXPECT_EQ(dict.Fields().LogRecLen(), 117);
  // 117 is not a multiple of four, so the bitmap starts at 120 and three bytes of padding lie
  // between.
  EXPECT_EQ(dict.Fields().LogRecLenAlign(), 120);
  EXPECT_EQ(dict.tdRecordDescriptor->brdRecordEngine, "nx1xDefault");
  EXPECT_EQ(dict.tdBlobDescriptor, nullptr);
  EXPECT_EQ(dict.Files().FileDescriptor(0)->fdDesc, "Data/DataDict File");
  ASSERT_NE(dict.tdIndicesDescriptor, nullptr);
  EXPECT_EQ(dict.tdIndicesDescriptor->midDefaultIndex, 0);
  EXPECT_NE(dict.tdIndicesDescriptor->IndexDescriptor(0)->KeyAs<TnxRefKeyDescriptor>(), nullptr);
}

// Covers two things in stored tables: a version 2 dictionary with the older signature "NX!1", and
// a table with code pages. If either file is missing, the whole test is skipped.
TEST(DictionaryFixtures, LegacyAndLocaleTables) {
  Bytes stock = FixtureDictionary(kFixtures + "/legacy/data/Rates.nx1");
  Bytes clips = FixtureDictionary(kFixtures + "/blobs/data/Letters.nx1");
  if (stock.empty() || clips.empty()) GTEST_SKIP() << "no fixtures on this machine";
  TnxDataDictionary legacy;
  ReadBytes(legacy, stock, "Rates");
  EXPECT_EQ(legacy.ddVersion, 2);
  EXPECT_EQ(legacy.HeaderSignature, "NX!1");
  ASSERT_NE(legacy.tdIndicesDescriptor, nullptr);
  // The default index number is used as a position in the index list, so this also shows that it
  // points to an existing index, here one with a composite key.
  EXPECT_NE(legacy.tdIndicesDescriptor->IndexDescriptor(legacy.tdIndicesDescriptor->midDefaultIndex)
                ->KeyAs<TnxCompKeyDescriptor>(),
            nullptr);
  TnxDataDictionary withLocale;
  ReadBytes(withLocale, clips, "Letters");
  withLocale.MakeReadOnly();
  // Zero means that a field has no code page, and one field with another value is enough. Which
  // field it is depends on the fixture and is left open.
  bool anyCodePage = false;
  for (int i = 0; i < withLocale.Fields().FieldCount(); ++i)
    anyCodePage |= withLocale.Fields().FieldDescriptor(i)->StorageCodePage() != 0;
  EXPECT_TRUE(anyCodePage);
}

}  // namespace
