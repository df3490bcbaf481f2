// ostrivel5to6-demo-folder DIR: writes a sample data folder of table files into DIR (created if
// needed): customers with a small picture each (a BMP image in a graphic BLOB), orders with notes
// (memos, one of them long enough to be stored in pieces), products with prices and dates, an
// empty table, a table of a few thousand records, a table read in the order of a composite
// default index, one stored by the variable record engine and an encrypted one (its key sealed
// with the default key, so it opens without a password).
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "testkit/sample_table.h"

namespace {

using namespace nx::structure;
using namespace testkit;

// A 12 x 12 pixel, 24-bit BMP image (486 bytes): a frame of aFrame around a square of aFill,
// colours as 0xRRGGBB.
std::vector<uint8_t> TinyBitmap(uint32_t aFrame, uint32_t aFill) {
  constexpr uint32_t kSide = 12, kRow = kSide * 3, kPixels = kRow * kSide, kHeaders = 14 + 40;
  std::vector<uint8_t> bmp;
  auto put = [&](uint32_t aValue, int aBytes) {
    for (int i = 0; i < aBytes; ++i) bmp.push_back(static_cast<uint8_t>(aValue >> (8 * i)));
  };
  bmp.push_back('B');
  bmp.push_back('M');
  put(kHeaders + kPixels, 4);  // file size
  put(0, 4);                   // reserved
  put(kHeaders, 4);            // offset of the pixels
  put(40, 4);                  // info header size
  put(kSide, 4);               // width
  put(kSide, 4);               // height (rows bottom-up)
  put(1, 2);                   // planes
  put(24, 2);                  // bits per pixel
  put(0, 4);                   // no compression
  put(kPixels, 4);
  put(2835, 4);                // 72 dpi
  put(2835, 4);
  put(0, 4);
  put(0, 4);
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; ++x) {
      const bool frame = x == 0 || y == 0 || x == kSide - 1 || y == kSide - 1;
      put(frame ? aFrame : aFill, 3);  // blue, green, red
    }
  }
  return bmp;
}

void WriteDemoFolder(const std::filesystem::path& aDir) {
  std::filesystem::create_directories(aDir);

  SampleTable customers;
  customers.fields = {{"ID", nxtInt32},       {"Name", nxtShortString, 40}, {"City", nxtShortString, 30},
                      {"Email", nxtNullString, 60}, {"Since", nxtDate},          {"Active", nxtBoolean},
                      {"Photo", nxtBlobGraphic}};
  const uint32_t colours[] = {0xC0392B, 0x2980B9, 0x27AE60, 0x8E44AD, 0xF39C12, 0x16A085};
  const char* names[] = {"Anna Kov\xE1\x63", "Bernd M\xFCller", "Chlo\xE9 Martin", "Dmytro Shevchenko",
                         "Eva N\xF8rgaard", "Fran\xE7ois Petit"};
  const char* cities[] = {"Brno", "K\xF6ln", "Lyon", "Lviv", "\xC5rhus", "Li\xE8ge"};
  for (int32_t i = 0; i < 6; ++i)
    customers.rows.push_back({Int32Value(i + 1), ShortStringValue(names[i]), ShortStringValue(cities[i]),
                              i == 3 ? std::nullopt : NullStringValue("customer" + std::to_string(i + 1) + "@example.org"),
                              DateValue(2015 + i, 1 + i, 10 + i), BoolValue(i % 4 != 0),
                              i == 5 ? std::nullopt : BlobValue(TinyBitmap(0x202020, colours[i]))});
  WriteSampleTable(aDir / "Customers.nx1", customers);

  SampleTable orders;
  orders.fields = {{"Id", nxtInt32}, {"Customer", nxtInt32}, {"Amount", nxtCurrency}, {"Created", nxtDateTime},
                   {"Paid", nxtBoolean}, {"Token", nxtGuid}, {"Notes", nxtBlobMemo}};
  // Notes in the ANSI code page of the data (Western European): line breaks, quotes, accents.
  std::string log;
  for (int day = 1; day <= 120; ++day)
    log += "Day " + std::to_string(day) + ": parcel scanned at the depot, on its way.\r\n";
  const std::vector<SampleValue> notes = {
      MemoValue("Leave at the back door."),
      MemoValue("Gift wrap, please.\r\nCard text: \"Alles Gute!\""),
      std::nullopt,
      MemoValue("Pay on delivery"),
      MemoValue("Caf\xE9 order: 2 \xD7 espresso machine, 1 \xD7 grinder."),
      MemoValue(log),
      MemoValue(""),
  };
  for (int32_t i = 1; i <= 12; ++i)
    orders.rows.push_back({Int32Value(1000 + i), Int32Value(1 + i % 6), ScaledValue(i * 123450 + 99),
                           DateTimeValue(2023, 1 + i % 12, 1 + i, i % 2 ? 14 : 0, i % 2 ? 5 : 0, i % 2 ? 7 : 0),
                           BoolValue(i % 3 != 0),
                           GuidValue("{3F2504E0-4F89-11D3-9A0C-0305E82C33" + std::to_string(10 + i) + "}"),
                           notes[static_cast<size_t>(i - 1) % notes.size()]});
  WriteSampleTable(aDir / "Orders.nx1", orders);

  SampleTable products;
  products.fields = {{"ID", nxtInt32}, {"Title", nxtShortString, 30}, {"Price", nxtDouble},
                     {"Weight", nxtSingle}, {"Listed", nxtDate}, {"Stock", nxtInt64}};
  const char* titles[] = {"Hex bolt M8", "Washer 8mm", "Cable tie", "Gear wheel", "Hinge"};
  for (int32_t i = 0; i < 5; ++i)
    products.rows.push_back({Int32Value(i + 1), ShortStringValue(titles[i]), DoubleValue(0.25 + i * 3.5),
                             SingleValue(0.1f * static_cast<float>(i + 1)), DateValue(2019, 4, 3 + i),
                             Int64Value(10000000000LL + i)});
  WriteSampleTable(aDir / "Products.nx1", products);

  SampleTable returns;
  returns.fields = {{"ID", nxtInt32}, {"Reason", nxtShortString, 50}};
  WriteSampleTable(aDir / "Returns.nx1", returns);

  SampleTable readings;
  readings.fields = {{"ID", nxtInt32}, {"Sensor", nxtShortString, 8}, {"Value", nxtDouble}, {"At", nxtDateTime}};
  for (int32_t i = 1; i <= 5000; ++i)
    readings.rows.push_back({Int32Value(i), ShortStringValue("S" + std::to_string(i % 17)), DoubleValue(i * 0.125),
                             DateTimeValue(2024, 1 + i % 12, 1 + i % 28, i % 24, i % 60, i % 60)});
  WriteSampleTable(aDir / "Readings.nx1", readings);

  SampleTable staff;
  staff.fields = {{"ID", nxtInt32}, {"Team", nxtShortString, 12}, {"Num", nxtInt32}, {"Name", nxtShortString, 30}};
  const char* teams[] = {"Blue", "Red", "Green"};
  for (int32_t i = 1; i <= 30; ++i)
    staff.rows.push_back({Int32Value(i), ShortStringValue(teams[i % 3]), Int32Value(100 - i),
                          ShortStringValue("Member " + std::to_string(i))});
  staff.defaultKeyFields = {1, 2};  // Team, then Num
  WriteSampleTable(aDir / "Staff.nx1", staff);

  SampleTable journal;
  journal.fields = {{"Id", nxtInt32}, {"Entry", nxtShortString, 80}, {"At", nxtDateTime}};
  journal.indices = false;
  journal.variableRecords = true;
  for (int32_t i = 1; i <= 20; ++i)
    journal.rows.push_back({Int32Value(i), ShortStringValue("Entry number " + std::to_string(i)),
                            DateTimeValue(2022, 6, 1 + i, 9, i, 0)});
  WriteSampleTable(aDir / "Journal.nx1", journal);

  SampleTable ledger;
  ledger.fields = {{"ID", nxtInt32}, {"Account", nxtShortString, 20}, {"Balance", nxtCurrency}};
  const char* accounts[] = {"Cash", "Bank", "Receivables", "Payables"};
  for (int32_t i = 0; i < 4; ++i)
    ledger.rows.push_back({Int32Value(i + 1), ShortStringValue(accounts[i]), ScaledValue((i + 1) * 1234567)});
  ledger.encrypted = true;
  WriteSampleTable(aDir / "Ledger.nx1", ledger);
}

}  // namespace

int main(int argc, char** argv) {
  const bool help = argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h");
  if (argc != 2 || help || argv[1][0] == '-') {
    std::fprintf(help ? stdout : stderr,
                 "usage: %s DIR\nWrites the sample data folder of the demonstration into DIR "
                 "(created if needed).\n",
                 argv[0]);
    return help ? 0 : 2;
  }
  try {
    WriteDemoFolder(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
