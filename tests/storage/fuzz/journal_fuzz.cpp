// Damaged transaction journals: any journal beside a table must be applied, discarded or left in
// place, never crash or hang the check, never make the table longer, and a journal that is not
// applied must leave the table exactly as it was (a journal is checked whole before it writes).
//
// The input is the journal file. Seeds are journals of every kind written by testkit for a table
// of four 4096-byte blocks.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "engine/storage/nxsrJournalEngine.h"
#include "testkit/journal_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kBlockSize = 4096;

// The table as the writer committed it: block n filled with the letter 'a' + n.
std::vector<uint8_t> Table(char aLetterOfChangedBlocks = 0) {
  std::vector<uint8_t> table(4 * kBlockSize);
  for (size_t block = 0; block < 4; ++block)
    for (size_t i = 0; i < kBlockSize; ++i)
      table[block * kBlockSize + i] = static_cast<uint8_t>(aLetterOfChangedBlocks && (block == 1 || block == 2)
                                                               ? aLetterOfChangedBlocks
                                                               : 'a' + block);
  return table;
}

std::span<const uint8_t> Block(const std::vector<uint8_t>& aTable, size_t aBlock) {
  return std::span(aTable).subspan(aBlock * kBlockSize, kBlockSize);
}

// A folder of its own for the whole run, removed at exit.
class Folder {
public:
  Folder() {
    char pattern[] = "/tmp/nx-journal-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    path_ = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& Path() const { return path_; }

private:
  fs::path path_;
};

void Write(const fs::path& aFile, const uint8_t* aData, size_t aSize) {
  std::ofstream out(aFile, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(aData), static_cast<std::streamsize>(aSize));
  if (!out) std::abort();
}

std::vector<uint8_t> Read(const fs::path& aFile) {
  std::ifstream in(aFile, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" size_t NxFuzzSeed(std::vector<std::vector<uint8_t>>* aSeeds) {
  const std::vector<uint8_t> before = Table(), after = Table('z');
  for (testkit::JournalKind kind :
       {testkit::JournalKind::Commit, testkit::JournalKind::Rollback, testkit::JournalKind::Undetermined}) {
    testkit::JournalWriter journal(kind);
    journal.AddBlock("C:\\Daten\\ORDERS.NX1", 1, Block(before, 1), Block(after, 1));
    journal.AddBlock("C:\\Daten\\ORDERS.NX1", 3, {}, Block(after, 3));  // allocated by the transaction
    journal.AddBlock("C:\\Daten\\Orders.nx1", 2, Block(before, 2), Block(after, 2));
    aSeeds->push_back(journal.Image(testkit::JournalState::Complete));
    aSeeds->push_back(journal.Image(testkit::JournalState::Writing, 7));
  }
  return aSeeds->size();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  static const Folder folder;
  static const std::vector<uint8_t> table = Table();
  const fs::path tableFile = folder.Path() / "Orders.nx1", journalFile = folder.Path() / "1.n$2";
  Write(tableFile, table.data(), table.size());
  Write(journalFile, aData, aSize);

  const nx::storage::TnxJournalKind recoveringKind =
      aSize > 0 && aData[aSize - 1] % 2 ? nx::storage::jkCommit : nx::storage::jkRollback;
  const nx::storage::TnxJournalReport report =
      nx::storage::nxJournalEngineClassOf(recoveringKind).Check("", folder.Path().string(), "nx1");
  if (report.size() != 1) std::abort();
  const std::vector<uint8_t> now = Read(tableFile);
  if (now.size() != table.size()) std::abort();
  if (report[0].outcome != nx::storage::TnxJournalOutcome::Applied && (now != table || report[0].blocksWritten != 0))
    std::abort();
  if (fs::exists(journalFile) != (report[0].outcome == nx::storage::TnxJournalOutcome::LeftInPlace)) std::abort();
  return 0;
}
