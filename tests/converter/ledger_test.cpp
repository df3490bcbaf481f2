// The ledger of stored documents: its digests agree between the documents the encoder writes
// and the ids and texts the server gives back, and its chunks come back as they were stored.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/converter/document_ledger.h"
#include "app/converter/json_encoding.h"
#include "app/converter/memory_record_source.h"
#include "tests/converter/run_fakes.h"

namespace converter {
namespace {

using Row = std::vector<std::optional<std::string>>;
using testing::RecordingServer;

// The document of the first record of a one-table source, with aClientId when given.
std::string FirstDocument(const std::string& aTable, std::vector<std::string> aFields, Row aRow,
                          const std::string& aClientId = std::string()) {
  MemoryRecordSource source({MemoryTable{aTable, std::move(aFields), {std::move(aRow)}, {}}});
  source.SetActive(true);
  source.SetTableName(aTable);
  source.Open();
  source.First();
  return RecordToJson(source, aClientId);
}

TEST(DocumentLedger, IdsAndContentsDigestAlikeOnBothSides) {
  // Ids as the encoder writes them and as the server gives them back (parsed from the text).
  const std::vector<std::pair<std::string, Row>> identified = {
      {"T", {"7", "plain"}},
      {"A\"B", {"x\\y\"z", "quote and backslash"}},
      {"T", {"\x01\t\n", "controls"}},
      {"T", {"\xE2\x80\xA8 \xC3\xA9", "U+2028 and a letter"}},
      {"T", {"", "empty"}},
  };
  for (const auto& [table, row] : identified) {
    const std::string document = FirstDocument(table, {"Id", "Note"}, row);
    SCOPED_TRACE(document);
    const std::string stored = nlohmann::json::parse(document).at("_id").get<std::string>();
    EXPECT_EQ(LedgerIdDigest(EncodedDocumentId(document)), LedgerStoredIdDigest(stored));
  }
  // A value that looks like an "_id" member is no member; a document without one has no id.
  EXPECT_EQ(EncodedDocumentId(FirstDocument("T", {"Note", "Id"}, {"\",\"_id\":\"no", "5"})), "T-5");
  EXPECT_EQ(EncodedDocumentId(FirstDocument("T", {"Note"}, {"x"})), "");
  EXPECT_EQ(EncodedDocumentId("not a document"), "");

  // The content of a record without an "id" field is the same with and without the id the
  // converter chose for it.
  const std::vector<std::pair<std::vector<std::string>, Row>> unidentified = {
      {{"Text", "Count"}, {"alpha", "1"}},
      {{"Text"}, {std::nullopt}},
      {{}, {}},
  };
  for (const auto& [fields, row] : unidentified) {
    const std::string plain = FirstDocument("Notes", fields, row);
    const std::string chosen = FirstDocument("Notes", fields, row, "0123456789abcdef0123456789abcdef");
    SCOPED_TRACE(chosen);
    EXPECT_EQ(EncodedDocumentId(chosen), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(LedgerContentDigest(chosen, true), LedgerContentDigest(plain, false));
    EXPECT_NE(LedgerContentDigest(chosen, false), LedgerContentDigest(plain, false));
  }
}

TEST(DocumentLedger, ChunksComeBackAsStoredAndAreFoundByIdAndRevision) {
  RecordingServer server;
  LedgerWriter writer(server, "http://h", "db");
  // More entries than a chunk holds, across two tables.
  const std::size_t count = LedgerWriter::kChunkEntries + 10;
  for (std::size_t i = 0; i < count; ++i)
    writer.Add(i % 2 ? "Orders" : "Notes", LedgerEntry{1000 + i, 7 * i + 1, 3 * i});
  writer.Flush();
  ASSERT_EQ(writer.Chunks().size(), 2u);
  EXPECT_FALSE(writer.Short());

  const Ledger ledger = Ledger::Read(server, "http://h", "db", writer.Chunks());
  EXPECT_EQ(ledger.Size(), count);
  EXPECT_EQ(ledger.Unread(), 0u);
  for (std::size_t i : {std::size_t{0}, std::size_t{1}, count - 1}) {
    const std::optional<Ledger::Found> found = ledger.Find(1000 + i, 7 * i + 1);
    ASSERT_TRUE(found) << i;
    EXPECT_EQ(*found->table, i % 2 ? "Orders" : "Notes");
    EXPECT_EQ(found->content, 3 * i);
  }
  EXPECT_FALSE(ledger.Find(1000, 2));   // another revision
  EXPECT_FALSE(ledger.Find(999, 1));

  // A chunk that cannot be read leaves out its entries only.
  server.local[writer.Chunks()[0].id] = R"({"tables":{"Notes":"not base64!"}})";
  std::vector<LedgerChunk> chunks = writer.Chunks();
  chunks.push_back(LedgerChunk{"_local/ostrivel5to6-ledger-gone-0", "0-1"});
  const Ledger partly = Ledger::Read(server, "http://h", "db", chunks);
  EXPECT_EQ(partly.Unread(), 2u);
  EXPECT_EQ(partly.Size(), count - LedgerWriter::kChunkEntries);
  EXPECT_TRUE(partly.Find(1000 + count - 1, 7 * (count - 1) + 1));

  DeleteLedgerChunks(server, "http://h", "db", writer.Chunks());
  EXPECT_TRUE(server.local.empty());
}

}  // namespace
}  // namespace converter
