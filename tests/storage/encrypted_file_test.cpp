// Encrypted table files: the "nx1xDefault" engine unseals the block key with the candidate
// passwords or the default key, deciphers and checks every block but block 0, and refuses a
// damaged block without caching it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

#include "engine/storage/nxsrBlowfishRC4Engine.h"
#include "engine/storage/nxsrStreamEngine.h"
#include "platform/codepage.h"
#include "tests/storage/header_test_support.h"

namespace header_test {
namespace {

using testkit::EncryptedTableOptions;
using testkit::HeaderFormat;
using testkit::TableOptions;
using testkit::TableWriter;

class EncryptedFileTest : public TableFileTest {
protected:
  // A table whose dictionary stream spans several blocks, sealed as aOptions says.
  std::string WriteTable(const TableOptions& aOptions, const std::string& aName = "T.nx1") {
    TableWriter table(aOptions);
    table.SetDictionary(Pattern(10000));
    table.Save(PathOf(aName));
    return PathOf(aName);
  }

  static std::vector<uint8_t> ReadDictionary(OpenedTable& aTable) {
    std::vector<uint8_t> dict;
    nx::errors::nxCheck(TnxBaseStreamEngine::CreateEngine(aTable.Access())->ReadNamedStream("DICT", dict));
    return dict;
  }

  static std::vector<uint8_t> FileBytes(const std::string& aPath) {
    std::ifstream in(aPath, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

TEST_F(EncryptedFileTest, PasswordSealedTableOpensOnlyWithItsPassword) {
  const std::string path = WriteTable(EncryptedTableOptions(u"Stra\u00DFe 9"));
  // Block 0 stays readable, the other blocks are enciphered.
  const std::vector<uint8_t> bytes = FileBytes(path);
  EXPECT_EQ(std::memcmp(bytes.data(), "NX!2", 4), 0);
  EXPECT_NE(std::memcmp(bytes.data() + 4096, "NXSH", 4), 0);

  struct Case {
    const char* what;
    TnxUnicodeStrings candidates;
    TnxResult result;
  };
  const Case cases[] = {
      {"the password", {u"Stra\u00DFe 9"}, 0},
      {"second of two candidates", {u"wrong one", u"Stra\u00DFe 9"}, 0},
      {"no password", {}, 0x271F},
      {"a wrong password", {u"Strasse 9"}, 0x271F},
      {"letter case matters", {u"STRA\u00DFE 9"}, 0x271F},
  };
  for (const Case& c : cases) {
    OpenedTable t(path, c.candidates);
    ASSERT_EQ(t.Result(), c.result) << c.what;
    EXPECT_EQ(t.File().fiRegistered, c.result == 0) << c.what;
    if (c.result != 0) continue;
    EXPECT_EQ(ReadDictionary(t), Pattern(10000)) << c.what;
    auto* engine = dynamic_cast<TnxBlowfishRC4EncryptionEngine*>(t.File().fiEncryptionEngine.get());
    ASSERT_NE(engine, nullptr);
    EXPECT_FALSE(engine->UsesDefaultKey());
    // A second registration of the open file checks the caller's passwords again.
    FetchedBlock header;
    bool readOnly = false;
    EXPECT_EQ(t.Manager().AddFile(t.File(), {u"wrong one"}, header, readOnly), 0x271Fu) << c.what;
    EXPECT_EQ(t.Manager().AddFile(t.File(), {u"x", u"Stra\u00DFe 9"}, header, readOnly), 0u) << c.what;
  }
}

TEST_F(EncryptedFileTest, PasswordIsConvertedToTheAnsiCodePage) {
  // Sealed under code page 1252, where "ß" is the byte 0xDF; under 1251 the same text converts to
  // other bytes and no longer opens the table.
  const std::string path = WriteTable(EncryptedTableOptions(u"Stra\u00DFe"));
  const uint32_t codePage = nx::platform::SystemAnsiCodePage();
  {
    OpenedTable t(path, {u"Stra\u00DFe"});
    EXPECT_EQ(t.Result(), 0u);
  }
  nx::platform::SetSystemAnsiCodePage(1251);
  TnxResult underOtherPage = 0;
  {
    OpenedTable t(path, {u"Stra\u00DFe"});
    underOtherPage = t.Result();
  }
  nx::platform::SetSystemAnsiCodePage(codePage);
  EXPECT_EQ(underOtherPage, 0x271Fu);
}

TEST_F(EncryptedFileTest, DefaultKeyTablesOpenWithoutPassword) {
  const TableOptions v1 = [] {
    TableOptions o;
    o.format = HeaderFormat::V1;
    return EncryptedTableOptions(std::nullopt, o);
  }();
  const TableOptions bigBlocks = [] {
    TableOptions o;
    o.blockSize = 16384;
    return EncryptedTableOptions(std::nullopt, o);
  }();
  for (const TableOptions& options : {EncryptedTableOptions(), v1, bigBlocks}) {
    const std::string path = WriteTable(options);
    for (const TnxUnicodeStrings& candidates : {TnxUnicodeStrings{}, TnxUnicodeStrings{u"some password"}}) {
      OpenedTable t(path, candidates);
      ASSERT_EQ(t.Result(), 0u);
      EXPECT_EQ(ReadDictionary(t), Pattern(10000));
      auto* engine = dynamic_cast<TnxBlowfishRC4EncryptionEngine*>(t.File().fiEncryptionEngine.get());
      ASSERT_NE(engine, nullptr);
      EXPECT_TRUE(engine->UsesDefaultKey());
      // The default key asks nothing of later callers.
      FetchedBlock header;
      bool readOnly = false;
      EXPECT_EQ(t.Manager().AddFile(t.File(), {}, header, readOnly), 0u);
    }
  }
}

TEST_F(EncryptedFileTest, TheDefaultKeyIsASetting) {
  // A table sealed with another default key opens once that key is in effect, and not before.
  TnxDefaultKey other{};
  for (size_t i = 0; i < other.size(); ++i) other[i] = static_cast<uint8_t>(i * 3 + 1);
  nxSetDefaultEncryptionKey(false, other);
  const std::string path = WriteTable(EncryptedTableOptions());
  nxSetDefaultEncryptionKey(false, nxBuiltInEncryptionKey(false));
  EXPECT_EQ(nxDefaultEncryptionKey(false), nxBuiltInEncryptionKey(false));
  {
    OpenedTable t(path);
    EXPECT_EQ(t.Result(), 0x271Fu);
  }
  nxSetDefaultEncryptionKey(false, other);
  TnxResult withOther = 0;
  {
    OpenedTable t(path);
    withOther = t.Result();
  }
  nxSetDefaultEncryptionKey(false, nxBuiltInEncryptionKey(false));
  EXPECT_EQ(withOther, 0u);
  // The server engine has a key of its own: a table sealed by it does not open for a session.
  TableOptions server = EncryptedTableOptions();
  server.sealForServer = true;
  OpenedTable t(WriteTable(server, "S.nx1"));
  EXPECT_EQ(t.Result(), 0x271Fu);
}

TEST_F(EncryptedFileTest, DamagedBlockFailsWith8962AndIsNotCached) {
  const std::string path = WriteTable(EncryptedTableOptions(u"pw"));
  for (uint32_t at : {4096u + 100u, 2 * 4096u - 3u /* in the check value */, 2 * 4096u - 16u /* in the IV */}) {
    std::vector<uint8_t> bytes = FileBytes(path);
    bytes[at] ^= 0x01;
    const std::string damaged = SaveBytes(bytes, "D.nx1");
    OpenedTable t(damaged, {u"pw"});
    ASSERT_EQ(t.Result(), 0u);
    std::string message;
    EXPECT_EQ(CodeOf([&] { ReadDictionary(t); }, &message), 0x2302u) << at;
    EXPECT_NE(message.find("Corrupt file - other than header."), std::string::npos) << message;
    // The failed image was not kept: the next read deciphers again and fails again.
    EXPECT_EQ(CodeOf([&] { t.Manager().GetBlock(t.File(), 1); }), 0x2302u) << at;
    EXPECT_EQ(CodeOf([&] { t.Manager().GetBlock(t.File(), 1); }), 0x2302u) << at;
  }
}

TEST_F(EncryptedFileTest, SealingRefusesSeveralPasswords) {
  TnxUserBlowfishRC4EncryptionEngine engine;
  uint8_t area[48] = {};
  EXPECT_EQ(CodeOf([&] { engine.Create({u"a", u"b"}, area); }), 0x2702u);
  // Opening through the registry never creates.
  std::unique_ptr<TnxBaseEncryptionEngine> created;
  EXPECT_NE(CreateEncryptionEngine("NX1XDEFAULT", {}, area, 48, true, false, created), 0u);
  // An area smaller than a sealed key opens with no key.
  EXPECT_EQ(CreateEncryptionEngine("nx1xDefault", {}, area, 47, false, false, created), 0x271Fu);
  EXPECT_EQ(created, nullptr);
}

TEST_F(EncryptedFileTest, CachedCipherObjectsServeSeveralThreads) {
  TnxUserBlowfishRC4EncryptionEngine engine;
  uint8_t area[48] = {};
  engine.Create({u"pw"}, area);
  std::vector<uint8_t> plain = Pattern(8192);
  std::vector<uint8_t> sealed(plain.size());
  engine.CodeBlock(plain.data(), sealed.data(), 8192, 0);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int round = 0; round < 20; ++round) {
        std::vector<uint8_t> copy = sealed;
        engine.DecodeBlock(copy.data(), 8192, 0);
        if (!std::equal(plain.begin(), plain.end() - 16, copy.begin())) ++wrong;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace header_test
