// Recognising table files from block 0: both formats, every block size, the version check, the
// encryption hook and damaged headers.
#include <cstring>
#include <fstream>

#include "engine/storage/nxsrBlowfishRC4Engine.h"
#include "engine/storage/nxsrEncryptionEngine.h"
#include "engine/storage/nxsrFileHeaderFormats.h"
#include "engine/storage/nxsrResultMessage.h"
#include "engine/storage/nxsrStreamEngine.h"
#include "tests/storage/header_test_support.h"

namespace header_test {
namespace {

using testkit::HeaderFormat;
using testkit::TableOptions;
using testkit::TableWriter;

class HeaderRecognitionTest : public TableFileTest {};

// The expected usable size is the block size less the encryption reserve, less 4 more bytes in
// version 2. For example, 8192 - 16 - 4 = 8172, while a version 1 block without a reserve stays
// whole at 16384.
struct GeometryCase {
  HeaderFormat format;
  uint32_t blockSize;
  uint32_t encryptionReserve;
  uint32_t expectedUsable;
};

TEST_F(HeaderRecognitionTest, RecognisesBothFormatsAtEveryBlockSize) {
  const GeometryCase cases[] = {
      {HeaderFormat::V1, 4096, 0, 4096},    {HeaderFormat::V2, 4096, 0, 4092},
      {HeaderFormat::V2, 8192, 16, 8172},   {HeaderFormat::V1, 16384, 0, 16384},
      {HeaderFormat::V2, 32768, 0, 32764},  {HeaderFormat::V2, 65536, 16, 65516},
      {HeaderFormat::V1, 65536, 0, 65536},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "block size " << c.blockSize << " v" << (c.format == HeaderFormat::V2 ? 2 : 1));
    TableOptions options;
    options.format = c.format;
    options.blockSize = c.blockSize;
    options.encryptionReserve = c.encryptionReserve;
    options.engineVersion = 41100;
    TableWriter table(options);
    // The dictionary lies in block 1, behind the whole of block 0; in version 2 the "Stream"
    // section sits at the top of block 0, far beyond its first 4096 bytes.
    table.SetDictionary(Pattern(100));
    OpenedTable t(Save(table));
    ASSERT_EQ(t.Result(), 0u);
    EXPECT_EQ(t.File().BlockBytes(), c.blockSize);
    // BlockBytes() gives the full block size, whereas fiBlockSizeBytes holds the usable part. For
    // the 65536-byte version 2 case with a reserve of 16 the two are 65536 and 65516, so they must
    // not be swapped in offset arithmetic.
    EXPECT_EQ(t.File().fiBlockSizeBytes, c.expectedUsable);
    EXPECT_EQ(t.File().fiUsedBlocks, 2u);
    EXPECT_EQ(t.File().fiEngineVersion, 41100);
    EXPECT_EQ(t.File().fiStreamEngineName, "nx1xDefault");
    EXPECT_EQ(t.File().fiEncryptionEngineName, "");
    EXPECT_EQ(std::string(t.File().fiHeaderSignature.data(), 4), c.format == HeaderFormat::V2 ? "NX!2" : "NX!1");
    auto engine = TnxBaseStreamEngine::CreateEngine(t.Access());
    auto* simple = dynamic_cast<TnxSimpleStreamEngine*>(engine.get());
    ASSERT_NE(simple, nullptr);
    // Only these cases can show that the whole of block 0 was read: a 4096-byte block has no
    // offset above 4096, and the check is not made for version 1.
    if (c.format == HeaderFormat::V2 && c.blockSize > 4096) {
      EXPECT_GT(simple->HeaderSection(), 4096u);
    }
    std::vector<uint8_t> dict;
    ASSERT_EQ(engine->ReadNamedStream("DICT", dict), 0u);
    EXPECT_EQ(dict, Pattern(100));
  }
}

// The limit is inclusive: 41100 still opens and 41101 is the first version refused. The number
// splits into major and minor by 10000, so 41101 appears in the message as 4.1101.
TEST_F(HeaderRecognitionTest, VersionCheckAcceptsCurrentAndRefusesNewer) {
  for (uint32_t version : {20000u, 41100u}) {
    TableOptions options;
    options.engineVersion = version;
    TableWriter table(options);
    OpenedTable t(Save(table));
    EXPECT_EQ(t.Result(), 0u) << version;
  }
  TableOptions options;
  options.engineVersion = 41101;
  TableWriter table(options);
  std::string path = Save(table);
  OpenedTable t(path);
  // A file that is too new is reported through the returned result. The damaged headers of the
  // next test raise an exception instead, so callers have to handle both ways of failing.
  EXPECT_EQ(t.Result(), 0x3C37u);
  // A refused file must not stay registered with the buffer manager.
  EXPECT_FALSE(t.File().fiRegistered);
  // ResultMessage receives nothing but the code, yet its text names the file, so it relies on
  // details kept from the failed open. Ask for the message before another failure can replace
  // them.
  EXPECT_EQ(ResultMessage(0x3C37), "Table \"" + t.File().FileName() +
                                       "\" was created with version 4.1101 of Ostrabase, which is newer than this "
                                       "server's version (4.1100).");
}

TEST_F(HeaderRecognitionTest, DamagedHeadersRaiseTheEngineErrors) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    TnxResult code;
    const char* textPart;
  };
  // The codes separate two kinds of damage. Fields that contradict the format give 0x2708, such as
  // block size code 5 when 4 already means 64 KB. A header that is plausible but promises more
  // bytes than the file has gives 0x2401, because the exact read of block 0 comes up short.
  const Case cases[] = {
      {"wrong signature", [](auto& b) { std::memcpy(b.data(), "NX!3", 4); }, 0x2708,
       "is not an Ostrabase formatted file, or its file header is corrupt"},
      {"lower-case signature is the same format", [](auto& b) { std::memcpy(b.data(), "nx!2", 4); }, 0, ""},
      {"file shorter than 4096 bytes", [](auto& b) { b.resize(4000); }, 0x2401,
       "Could not read exact number of bytes from file"},
      {"block size code out of range", [](auto& b) { b[16] = 5; }, 0x2708, "is not an Ostrabase formatted file"},
      {"usable bytes above the block size", [](auto& b) { b[20] = 0xFF; b[21] = 0xFF; }, 0x2708,
       "is not an Ostrabase formatted file"},
      {"64 KB block size in a 4 KB file", [](auto& b) { b[16] = 4; }, 0x2401,
       "Could not read exact number of bytes from file"},
      {"encryption area larger than the block", [](auto& b) { b[17] = 0xF0; b[18] = 0x0F; }, 0x2708,
       "is not an Ostrabase formatted file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case builds its own table, so damage done to one image cannot carry over into the next
    // case.
    TableWriter table;
    table.SetDictionary("abc");
    auto bytes = table.Image();
    c.damage(bytes);
    std::string path = SaveBytes(bytes);
    std::string message;
    // CodeOf turns a raised engine error into its code and yields 0 when nothing is raised. The
    // inner ASSERT_EQ leaves only the lambda, and it catches a failure that was returned where an
    // exception was expected.
    TnxResult code = CodeOf([&] { OpenedTable t(path); ASSERT_EQ(t.Result(), 0u); }, &message);
    EXPECT_EQ(code, c.code) << message;
    EXPECT_NE(message.find(c.textPart), std::string::npos) << message;
    // Format errors must also name the offending file; the short-read cases are checked for their
    // text alone.
    if (c.code == 0x2708) {
      EXPECT_NE(message.find(path), std::string::npos) << message;
    }
  }
}

TEST_F(HeaderRecognitionTest, EncryptedFileWithoutRegisteredEngineFailsWith15503) {
  TableOptions options;
  options.encryptionEngine = "nx1xDefault";
  options.encryptionReserve = 16;
  options.encryptionHeaderSize = 48;
  TableWriter table(options);
  // The engine registry is shared by the whole process, so the engine removed here has to be
  // registered again below, both for the second half of this test and for the tests that run
  // later.
  UnregisterEncryptionEngine("nx1xDefault", false);
  {
    OpenedTable t(Save(table));
    EXPECT_EQ(t.Result(), 0x3C8Fu);
    EXPECT_EQ(ResultMessage(0x3C8F), "Unknown encryption engine: \"nx1xDefault\"");
    EXPECT_FALSE(t.File().fiRegistered);
  }
  RegisterEncryptionEngines();
  // Registered, the engine is found by any letter case; this area seals nothing (all zero), so
  // no key opens it.
  table.Put8(0, 41, 'N');
  OpenedTable t(Save(table));
  // The code tells how far the open got. 0x3C8F would mean the engine name was not found, whereas
  // 0x271F comes from the engine's key check, so the lookup succeeded despite the changed letter.
  EXPECT_EQ(t.Result(), 0x271Fu);
}

// A stand-in cipher that leaves blocks as they are and records what the header reader gave it.
class RecordingEngine : public TnxBaseEncryptionEngine {
public:
  // The engine keeps its own copy of the header area, so the test can inspect it after the open
  // without depending on the reader's buffer.
  explicit RecordingEngine(std::vector<uint8_t> aArea) : area(std::move(aArea)) {}
  TnxResult AuthenticatePassword(const TnxUnicodeStrings&) override { return 0; }
  void VerifyHeaderChecksum(uint8_t*, uint32_t aSize) override { verifiedSize = aSize; }
  void DecodeBlockEx(uint8_t*, uint32_t, std::vector<uint8_t>& aCookie, uint32_t) override { aCookie.clear(); }
  void CodeBlock(const uint8_t*, uint8_t*, uint32_t, uint32_t) override {}
  void DecodeBlock(uint8_t*, uint32_t, uint32_t) override {}
  // This value and the 48 below must agree with encryptionReserve and encryptionHeaderSize in the
  // test's table options, since the table is laid out from those.
  uint32_t beeReservedSpacePerBlock(uint32_t) const override { return 16; }
  uint32_t beeReservedHeaderSpace() const override { return 48; }
  uint32_t beeChecksumSize() const override { return 0; }
  std::vector<uint8_t> area;
  uint32_t verifiedSize = 0;
};

TEST_F(HeaderRecognitionTest, RegisteredEncryptionEngineReceivesTheHeaderArea) {
  TableOptions options;
  options.encryptionEngine = "TestCipher";
  options.encryptionReserve = 16;
  options.encryptionHeaderSize = 48;
  options.blockSize = 8192;
  TableWriter table(options);
  // The engine's area: usable - 48 - 1 .. usable - 1.
  const uint32_t areaStart = table.Usable() - 48 - 1;
  // With 8192-byte blocks the usable size is 8192 - 16 - 4 = 8172, so the area covers offsets 8123
  // to 8170. The rising values 0xA0 to 0xCF make a shift by even one byte visible at both ends.
  for (uint32_t i = 0; i < 48; ++i) table.Put8(0, areaStart + i, static_cast<uint8_t>(0xA0 + i));
  table.SetDictionary("dictionary");

  // Counts the factory's calls so that the first open succeeds normally and the second gets the
  // read-only answer.
  int readOnlyCalls = 0;
  RegisterEncryptionEngine("TestCipher", false, 0,
                           [&](const TnxUnicodeStrings&, const uint8_t* aHeader, uint32_t aHeaderSize, bool aCreating,
                               std::unique_ptr<TnxBaseEncryptionEngine>& aEngine) -> TnxResult {
                             EXPECT_FALSE(aCreating);
                             EXPECT_EQ(aHeaderSize, 48u);
                             if (!aHeader) return 0x271F;
                             aEngine = std::make_unique<RecordingEngine>(std::vector<uint8_t>(aHeader, aHeader + 48));
                             // The engine is handed over before either code is returned, so 0x2A0B
                             // comes with a working engine and is not a failure.
                             return readOnlyCalls++ == 0 ? 0 : 0x2A0B;
                           });
  {
    OpenedTable t(Save(table));
    ASSERT_EQ(t.Result(), 0u);
    auto* engine = dynamic_cast<RecordingEngine*>(t.File().fiEncryptionEngine.get());
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->area.front(), 0xA0);
    EXPECT_EQ(engine->area.back(), 0xA0 + 47);
    // The checksum is verified over the full 8192 bytes of block 0, not just its 8172 usable
    // bytes.
    EXPECT_EQ(engine->verifiedSize, 8192u);
    std::vector<uint8_t> dict;
    // The lower-case name finds the stream that other tests read as "DICT", so stream names are
    // matched without regard to case.
    EXPECT_EQ(TnxBaseStreamEngine::CreateEngine(t.Access())->ReadNamedStream("dict", dict), 0u);
    EXPECT_EQ(dict, Bytes("dictionary"));
  }
  {
    // 0x2A0B from the engine opens the file for reading only.
    auto manager = std::make_unique<TnxBufferManager>();
    // The file is opened by hand here because the test needs the read-only flag that AddFile fills
    // in. The manager is declared first and so outlives the file that was given a pointer to it.
    auto file = TnxBaseFile::Alloc(true, PathOf("T.nx1"), manager.get());
    file->OpenFile(omReadOnly, smShareRead, false, false);
    FetchedBlock block0;
    bool readOnly = false;
    // AddFile turns the engine's 0x2A0B into success plus the flag, so a caller that looks only at
    // the result would miss the restriction.
    EXPECT_EQ(manager->AddFile(*file, {}, block0, readOnly), 0u);
    EXPECT_TRUE(readOnly);
    // The fetched block is let go before its file is removed from the manager.
    block0.Release();
    manager->RemoveFile(*file);
  }
  // The registered factory refers to the local call counter, so it must be gone before this test
  // returns.
  UnregisterEncryptionEngine("TestCipher", false);
}

TEST_F(HeaderRecognitionTest, NoRegisteredFormatRaises15414) {
  TableWriter table;
  std::string path = Save(table);
  UnregisterFileHeaderFormat(file_header::kSignatureV1);
  UnregisterFileHeaderFormat(file_header::kSignatureV2);
  std::string message;
  // The error is caught and kept rather than checked on the spot, so that the formats are
  // registered again before anything is judged.
  TnxResult code = CodeOf([&] { OpenedTable t(path); }, &message);
  // Put the formats back for the other tests (registration is once per process).
  auto reRegister = [](const TnxBlockSignature& aSignature, bool aV2) {
    // aV2 is captured by value because the stored factory is called long after reRegister has
    // returned.
    RegisterFileHeaderFormat(aSignature, [aV2](TnxBaseFile& aFile, const uint8_t* aHeader) {
      // Both branches name the base pointer type, as unique_ptrs to two different derived classes
      // have no common type for the conditional.
      return aV2 ? std::unique_ptr<TnxBaseFileHeaderAccessFactory>(new Tnx2xFileHeaderAccessFactory(aFile, aHeader))
                 : std::unique_ptr<TnxBaseFileHeaderAccessFactory>(new Tnx1xFileHeaderAccessFactory(aFile, aHeader));
    });
  };
  reRegister(file_header::kSignatureV1, false);
  reRegister(file_header::kSignatureV2, true);
  EXPECT_EQ(code, 0x3C36u);
  EXPECT_NE(message.find("without file header access factories"), std::string::npos);
  // This also confirms that the formats are back. The 4 bytes are the ones version 2 takes from
  // each block, as in 4096 - 4 = 4092.
  EXPECT_EQ(CodeOf([&] { EXPECT_EQ(GetAdditionalReservedSpace(file_header::kSignatureV2), 4u); }), 0u);
  EXPECT_EQ(CodeOf([&] { GetAdditionalReservedSpace(MakeSignature("XX!9")); }), 0x3C90u);
}

// Block 0 as the independent writer lays it out: the writer reproduces it byte for byte.
TEST_F(HeaderRecognitionTest, WriterBlockZeroMatchesTheFixtureBytes) {
  std::ifstream in(FixturesDir() + "/basic/data/Inventory.nx1", std::ios::binary);
  ASSERT_TRUE(in) << "fixture missing";
  std::vector<uint8_t> fixture(4096);
  in.read(reinterpret_cast<char*>(fixture.data()), 4096);

  TableOptions options;
  options.headerLsn = 7;
  TableWriter table(options);
  // The order of these calls matters because sections are stacked downwards from the end of the
  // usable area. "Stream" starts at 4083, the 20 bytes of "Record" at 4063 and the 4 bytes of
  // "Indices" at 4059.
  table.AddSection("Record", 20);
  table.AddSection("Indices", 4);
  // Section contents and the used-block count as the fixture holds them.
  for (uint32_t b = 1; b < 6; ++b) table.AppendBlock("TEMP");
  // Takes the fixture's bytes from the offset where the writer placed the section. Contents are
  // thereby borrowed, and the later comparison tests the layout, the directory and the header
  // fields.
  auto copy = [&](const char* aName) {
    auto section = table.Section(aName);
    uint32_t at = static_cast<uint32_t>(section.data() - table.Block(0).data());
    std::memcpy(section.data(), fixture.data() + at, section.size());
  };
  copy("Stream");
  copy("Record");
  copy("Indices");
  auto image = table.Image();
  // The image holds all six blocks, so the comparison is bounded by the 4096 fixture bytes.
  EXPECT_TRUE(std::equal(fixture.begin(), fixture.end(), image.begin()));
  // The directory bytes themselves, named: "Stream" ends at 4091 (usable 4092 - 1).
  const uint8_t directory[] = {0x06, 'S', 't', 'r', 'e', 'a', 'm', 0xF3, 0x0F, 0x06, 'R', 'e', 'c', 'o', 'r', 'd',
                               0xDF, 0x0F, 0x07, 'I', 'n', 'd', 'i', 'c', 'e', 's', 0xDB, 0x0F, 0x00};
  // Each directory entry is a length byte, the name and a two-byte little-endian offset, and a
  // zero length ends the list. For "Stream", F3 0F reads as 0x0FF3 = 4083.
  EXPECT_EQ(0, std::memcmp(image.data() + 258, directory, sizeof directory));
  // These two bytes hold 0x0FFB = 4091, the end from which the sections are stacked.
  EXPECT_EQ(image[256], 0xFB);
  EXPECT_EQ(image[257], 0x0F);
}

}  // namespace
}  // namespace header_test
