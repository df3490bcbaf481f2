// The tables of the shared fixtures (written by an independent writer) read in place through
// cursors on a read-only engine: every table opens, its records come in the order of the
// expected documents, counts agree with the records read, and backwards gives the reverse.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/errors/nxllException.h"
#include "engine/server/nxsrServerEngine.h"
#include "engine/server/nxsrServerTableCursor.h"
#include "server_fixture.h"

namespace nx::server {
namespace {

const std::string kFixtures = std::string(NX_FIXTURES_DIR);

using testing::LastDetail;

// The "_id" values of the expected documents per table, in document order.
std::map<std::string, std::vector<std::string>> ExpectedIds(const std::string& aCase) {
  std::map<std::string, std::vector<std::string>> ids;
  std::ifstream in(aCase + "/expected.jsonl");
  const std::string key = "{\"_id\":\"";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) != 0) continue;
    const size_t end = line.find('"', key.size());
    const std::string id = line.substr(key.size(), end - key.size());
    const size_t dash = id.find('-');  // table names hold no dash; IDs may be negative
    ids[id.substr(0, dash)].push_back(id.substr(dash + 1));
  }
  return ids;
}

TEST(FixtureRead, FixtureTablesReadInPlaceInTheirDocumentOrder) {
  if (!std::filesystem::exists(kFixtures)) GTEST_SKIP() << "fixtures not present";
  TnxServerEngine engine("nxServerEngine1");
  engine.SetMaxRAM(64);
  engine.SetTempStoreSize(0);
  // A read-only engine opens every table file read-only and shared for reading.
  engine.SetOptions(TnxServerEngineOptions().With(seoReadOnly));
  engine.Open();
  TnxServerSession* session = nullptr;
  ASSERT_EQ(engine.SessionOpen(session, "", "", "direct", 0), 0u);

  size_t tablesRead = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kFixtures)) {
    const std::string data = entry.path().string() + "/data";
    if (!std::filesystem::is_directory(data)) continue;
    const auto expected = ExpectedIds(entry.path().string());
    TnxServerDatabase* db = nullptr;
    ASSERT_EQ(session->DatabaseOpen(db, "Path", data, nullptr, omReadOnly, smShared, 0), 0u);
    std::vector<std::string> tables;
    ASSERT_EQ(db->TableGetList(tables), 0u);
    for (const std::string& table : tables) {
      SCOPED_TRACE(data + "/" + table);
      TnxServerTableCursor* cursor = nullptr;
      ASSERT_EQ(db->CursorOpen(cursor, table, "", omReadOnly, smShared, 0, false), 0u) << LastDetail();
      const auto& fields = cursor->FieldsDescriptor();
      const int32_t idField = fields.GetFieldFromName("id");
      std::vector<uint8_t> record = cursor->RecordBufferAlloc();
      std::vector<std::string> ids;
      size_t forward = 0;
      TnxResult r;
      while ((r = cursor->RecordGetNext(nxltNoLock, record.data())) == 0) {
        ++forward;
        if (idField >= 0) ids.push_back(fields.fsdGetFieldByIndexAsVariant(record.data(), idField).ToString());
      }
      EXPECT_EQ(r, 0x2202u) << LastDetail();
      uint32_t count = 0;
      ASSERT_EQ(cursor->GetRecordCount(count), 0u);
      EXPECT_EQ(count, forward);
      std::vector<std::string> backwards;
      while ((r = cursor->RecordGetPrior(nxltNoLock, record.data())) == 0)
        if (idField >= 0) backwards.push_back(fields.fsdGetFieldByIndexAsVariant(record.data(), idField).ToString());
      EXPECT_EQ(r, 0x2201u);
      std::reverse(backwards.begin(), backwards.end());
      EXPECT_EQ(backwards, ids);
      auto it = expected.find(table);
      if (idField >= 0 && it != expected.end()) {
        EXPECT_EQ(ids, it->second);
      }
      ++tablesRead;
      delete cursor;
    }
    delete db;
  }
  EXPECT_GT(tablesRead, 0u);
}

}  // namespace
}  // namespace nx::server
