// Journal writer: transaction journals (*.n$2) as a writer interrupted during a fail-safe commit
// leaves them beside its tables, so that tests build every recovery case from real table files.
//
//   testkit::JournalWriter journal(testkit::JournalKind::Rollback);
//   journal.AddChangedBlocks("C:\\Data\\Orders.nx1", dir / "old.nx1", dir / "new.nx1");
//   journal.Save(dir / "20.n$2", testkit::JournalState::Complete);
//
// The writer creates a journal with the complete flag 0 and its kind, appends one record per
// block given to it (a before-image record for kinds 0 and 2, an after-image record for kinds 0
// and 1, in that order), then sets the complete flag, writes the tables and deletes the journal.
// Interrupted while appending it leaves an incomplete journal, which may end inside a record;
// interrupted while writing the tables, a complete one beside tables that hold some, all or none
// of the new blocks. Misuse throws std::logic_error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace testkit {

enum class JournalKind : uint32_t { Undetermined = 0, Commit = 1, Rollback = 2 };

enum class JournalState {
  Writing,   // complete flag 0: the writer was appending records
  Complete,  // complete flag 0xFFFFFFFF: the writer was writing the tables
};

class JournalWriter {
public:
  explicit JournalWriter(JournalKind aKind) : kind_(aKind) {}

  // Adds the records of block aBlock of the table file aTablePath (the path as the writer's
  // machine named it, 8-bit text of at most 255 bytes): aBefore is the committed image (empty for
  // a block the transaction allocated: its before-image record then has no image), aAfter the
  // image as the transaction made it. Images have the table's block size.
  void AddBlock(std::string_view aTablePath, uint32_t aBlock, std::span<const uint8_t> aBefore,
                std::span<const uint8_t> aAfter);
  // Adds every block in which the table files aBefore and aAfter (the same table before and
  // after the transaction, of equal length) differ, as blocks of aTablePath; returns their numbers.
  std::vector<uint32_t> AddChangedBlocks(std::string_view aTablePath, const std::filesystem::path& aBefore,
                                         const std::filesystem::path& aAfter, uint32_t aBlockSize = 4096);

  // The journal's bytes in aState, without its last aCutBytes (an interrupted append).
  std::vector<uint8_t> Image(JournalState aState, size_t aCutBytes = 0) const;
  void Save(const std::filesystem::path& aPath, JournalState aState, size_t aCutBytes = 0) const;

private:
  JournalKind kind_;
  std::vector<uint8_t> records_;
};

// Block aBlock (of aBlockSize bytes) of the file aFile.
std::vector<uint8_t> ReadBlockImage(const std::filesystem::path& aFile, uint32_t aBlock, uint32_t aBlockSize = 4096);

}  // namespace testkit
