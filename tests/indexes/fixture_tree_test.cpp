// The indexes of a table written by an independent writer (shared fixture "indexed"): its
// dictionary is read, the indices engine is created from it, and the default index must give
// the documented reading order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "engine/indexes/nxsiIndexLayout.h"
#include "engine/indexes/nxsiIndicesEngine.h"
#include "engine/structure/nxsdDataDictionary.h"
#include "engine/storage/nxsrStreamEngine.h"
#include "tree_support.h"

namespace {

using namespace treetest;
using namespace nx::structure;

const std::string kFixture = std::string(NX_FIXTURES_DIR) + "/indexed";

std::string Text(const TnxVariant& aValue) { return aValue.IsNull() ? std::string() : aValue.ToString(); }

TEST(FixtureTree, DefaultIndexGivesTheDocumentedOrder) {
  const std::string table = kFixture + "/data/Roster.nx1";
  if (!std::filesystem::exists(table)) GTEST_SKIP() << "fixture not present";

  OpenedFile file(table);
  auto streams = TnxBaseStreamEngine::CreateEngine(file.Access());
  TnxBlockNumber dictionaryStream = 0;
  ASSERT_EQ(streams->FindNamedStream("DICT", dictionaryStream), 0u);
  TnxStoredStreamInput input(file.Access(), 0, dictionaryStream);
  TnxDataDictionary dictionary;
  dictionary.ReadFromStream(input, "Roster");
  dictionary.MakeReadOnly();
  ASSERT_NE(dictionary.tdIndicesDescriptor, nullptr);
  const TnxMainIndicesDescriptor& descriptor = *dictionary.tdIndicesDescriptor;
  ASSERT_EQ(descriptor.IndexCount(), 2);
  ASSERT_EQ(descriptor.midDefaultIndex, 1);

  auto indices = nxCreateIndicesEngine(descriptor, {&file.Access()}, 41100);
  auto& byTeam = dynamic_cast<TnxStaticKeyBstarTreeIndexEngine&>(indices->biseGetIndex(1));
  // ShortString(20) + Int32 with null flags: K = 1 + 21 + 4; duplicates put the reference
  // behind every internal key.
  EXPECT_EQ(byTeam.KeyEngine().KeyLength(), 26);
  EXPECT_EQ(byTeam.InternalKeyLength(), 34u);
  EXPECT_TRUE(byTeam.Dups());

  // Reading order of the documents: (Team, Num) per line.
  std::ifstream expected(kFixture + "/expected.jsonl");
  const std::regex fields("\"Team\":\"([^\"]*)\",\"Num\":\"([^\"]*)\"");
  std::vector<std::pair<std::string, std::string>> documents;
  for (std::string line; std::getline(expected, line);) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line, m, fields)) << line;
    documents.emplace_back(m[1], m[2]);
  }

  std::vector<std::pair<std::string, std::string>> read;
  auto path = byTeam.CreateIndexPath();
  while (byTeam.NextKey(*path)) {
    const auto values = byTeam.KeyEngine().KeyAsVariant(path->Key.data(), -1);
    read.emplace_back(Text(values[0]), Text(values[1]));
  }
  EXPECT_EQ(read, documents);
  uint32_t count = 0;
  byTeam.GetKeyCount(count);
  EXPECT_EQ(count, documents.size());

  // Backwards through the same leaves.
  std::vector<std::pair<std::string, std::string>> backwards;
  path->SetToEof();
  while (byTeam.PrevKey(*path)) {
    const auto values = byTeam.KeyEngine().KeyAsVariant(path->Key.data(), -1);
    backwards.emplace_back(Text(values[0]), Text(values[1]));
  }
  std::reverse(backwards.begin(), backwards.end());
  EXPECT_EQ(backwards, documents);

  // The sequential access index: references in ascending order.
  auto& sequential = indices->biseGetIndex(0);
  EXPECT_TRUE(sequential.KeysAreRefs());
  std::vector<Visit> refs = WalkForward(sequential);
  EXPECT_EQ(refs.size(), documents.size());
  EXPECT_TRUE(std::is_sorted(refs.begin(), refs.end(),
                             [](const Visit& a, const Visit& b) { return int64_t(a.ref) < int64_t(b.ref); }));
}

}  // namespace
