// The demonstration's data folder, written by its own program and read back through export: the
// orders' notes (memos) and the customers' pictures (BMP images in graphic BLOBs) arrive as the
// field texts say, under the Western European ANSI code page of the sample data.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/cli/cli_process.h"
#include "tests/client/client_support.h"
#include "tests/client/export_support.h"

namespace nxdb {
namespace {

using clitest::ReadWhole;
using testing::Export;
using testing::ScratchFolder;

// The documents of a JSON Lines text by their _id.
std::map<std::string, nlohmann::json> ById(const std::string& aLines) {
  std::map<std::string, nlohmann::json> documents;
  std::istringstream in(aLines);
  for (std::string line; std::getline(in, line);) {
    nlohmann::json document = nlohmann::json::parse(line);
    documents[document["_id"].get<std::string>()] = document;
  }
  return documents;
}

// The bytes of a text made by decoding bytes with code page 1252 (every character one byte);
// a character that code page cannot have produced gives -1.
std::vector<int> Windows1252Bytes(const std::string& aUtf8) {
  static const std::map<char32_t, int> kHigh = {
      {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
      {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
      {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95},
      {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
      {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F}};
  std::vector<int> bytes;
  for (size_t i = 0; i < aUtf8.size();) {
    const auto lead = static_cast<unsigned char>(aUtf8[i]);
    const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(aUtf8[i + k]) & 0x3F);
    i += static_cast<size_t>(extra) + 1;
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      bytes.push_back(static_cast<int>(c));
    } else {
      auto it = kHigh.find(c);
      bytes.push_back(it == kHigh.end() ? -1 : it->second);
    }
  }
  return bytes;
}

uint32_t LE(const std::vector<int>& aBytes, size_t aAt, int aCount) {
  uint32_t value = 0;
  for (int k = aCount - 1; k >= 0; --k) value = (value << 8) | static_cast<uint32_t>(aBytes[aAt + static_cast<size_t>(k)]);
  return value;
}

TEST(DemoFolder, OrdersCarryNotesAndCustomersPictures) {
  ScratchFolder folder;
  ASSERT_EQ(clitest::RunProcess(NX_DEMO_FOLDER_EXE, {folder.Sub("data")}).status, 0);
  ASSERT_EQ(Export({"--data-folder", folder.Sub("data"), "--tables", "Orders,Customers", "--output",
                    folder.Sub("out.jsonl"), "--ansi-codepage", "1252"}),
            0);
  const auto documents = ById(ReadWhole(folder.Sub("out.jsonl")));
  ASSERT_EQ(documents.size(), 18u);

  // Memos: line breaks and quotes kept, accents and the multiplication sign of code page 1252.
  EXPECT_EQ(documents.at("Orders-1001")["Notes"], "Leave at the back door.");
  EXPECT_EQ(documents.at("Orders-1002")["Notes"], "Gift wrap, please.\r\nCard text: \"Alles Gute!\"");
  EXPECT_EQ(documents.at("Orders-1003")["Notes"], "");
  EXPECT_EQ(documents.at("Orders-1005")["Notes"], "Caf\xC3\xA9 order: 2 \xC3\x97 espresso machine, 1 \xC3\x97 grinder.");
  std::string log;  // long enough to be stored in pieces
  for (int day = 1; day <= 120; ++day) log += "Day " + std::to_string(day) + ": parcel scanned at the depot, on its way.\r\n";
  EXPECT_EQ(documents.at("Orders-1006")["Notes"], log);
  EXPECT_EQ(documents.at("Orders-1007")["Notes"], "");
  EXPECT_EQ(documents.at("Orders-1008")["Notes"], "Leave at the back door.");

  // Pictures: the text is the image's bytes, each one character of code page 1252; turned back
  // into bytes it is a 12 x 12 24-bit BMP with a dark frame around the customer's colour.
  const std::pair<const char*, uint32_t> pictures[] = {{"Customers-1", 0xC0392B}, {"Customers-2", 0x2980B9},
                                                       {"Customers-4", 0x8E44AD}, {"Customers-5", 0xF39C12}};
  for (const auto& [id, colour] : pictures) {
    SCOPED_TRACE(id);
    const std::vector<int> bmp = Windows1252Bytes(documents.at(id)["Photo"].get<std::string>());
    ASSERT_EQ(bmp.size(), 486u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(LE(bmp, 2, 4), 486u);                                   // file size
    EXPECT_EQ(LE(bmp, 10, 4), 54u);                                   // pixels offset
    EXPECT_EQ(LE(bmp, 18, 4), 12u);                                   // width
    EXPECT_EQ(LE(bmp, 28, 2), 24u);                                   // bits per pixel
    EXPECT_EQ(LE(bmp, 54, 3), 0x202020u);                             // corner: frame
    EXPECT_EQ(LE(bmp, 54 + 6 * 36 + 6 * 3, 3), colour);               // middle
  }
  EXPECT_EQ(documents.at("Customers-6")["Photo"], "");
}

TEST(DemoFolder, EncryptedLedgerOpensWithTheDefaultKey) {
  ScratchFolder folder;
  ASSERT_EQ(clitest::RunProcess(NX_DEMO_FOLDER_EXE, {folder.Sub("data")}).status, 0);
  // Block 0 names the engine; the records themselves are not readable in the file.
  const std::string file = ReadWhole(folder.Sub("data/Ledger.nx1"));
  EXPECT_NE(file.find("nx1xDefault"), std::string::npos);
  EXPECT_EQ(file.find("Receivables"), std::string::npos);
  ASSERT_EQ(Export({"--data-folder", folder.Sub("data"), "--tables", "Ledger", "--output", folder.Sub("out.jsonl")}),
            0);
  const auto documents = ById(ReadWhole(folder.Sub("out.jsonl")));
  ASSERT_EQ(documents.size(), 4u);
  EXPECT_EQ(documents.at("Ledger-3")["Account"], "Receivables");
}

TEST(DemoFolder, HelpAndOptionsGiveTheUsageAndWriteNothing) {
  const clitest::CliRun help = clitest::RunProcess(NX_DEMO_FOLDER_EXE, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: ", 0), 0u) << help.out;
  const clitest::CliRun wrong = clitest::RunProcess(NX_DEMO_FOLDER_EXE, {"--frobnicate"});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(wrong.err.rfind("usage: ", 0), 0u) << wrong.err;
  EXPECT_FALSE(std::filesystem::exists("--help"));
  EXPECT_FALSE(std::filesystem::exists("--frobnicate"));
}

}  // namespace
}  // namespace nxdb
