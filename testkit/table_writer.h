// Table writer: builds table files (*.nx1) in memory the way a writing engine lays them out, so
// that tests, benchmarks and the demo data describe a table in a few lines and get its bytes.
//
//   testkit::TableWriter t;                        // "NX!2" header, 4096-byte blocks
//   t.SetDictionary(dictionaryBytes);              // the "DICT" stream
//   t.AddNamedStream("Notes", "some text");        // a named user stream (stream map)
//   t.Save(dir / "Orders.nx1");
//
// Blocks are allocated by appending; the header's used-block count follows. Everything about a
// block's interior is reachable through Block(n), so other parts of the writer (dictionaries,
// records, indexes, BLOBs: further files of testkit/) build on AppendBlock, AddSection and the
// stream and heap helpers. Errors in the use of the writer (a section that does not fit, a name
// that is too long) throw std::logic_error: they are mistakes in a test, not in the data.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace testkit {

enum class HeaderFormat { V1, V2 };

struct TableOptions {
  HeaderFormat format = HeaderFormat::V2;
  uint32_t blockSize = 4096;            // 4096, 8192, 16384, 32768 or 65536
  uint32_t encryptionReserve = 0;       // bytes kept free at the end of every block for a cipher
  uint16_t encryptionHeaderSize = 0;    // version 2: the encryption engine's area in block 0
  std::string encryptionEngine;         // written into the header; empty = not encrypted
  std::string streamEngine = "nx1xDefault";
  uint32_t engineVersion = 41100;
  int64_t headerLsn = 0;
  bool streamSection = true;            // register the 8-byte "Stream" section at creation
  // Enciphering with the "nx1xDefault" engine: Image() seals a new random block key into the
  // encryption area of block 0 (version 2) and enciphers every other block, as the engine writes
  // them. Needs encryptionEngine "nx1xDefault", encryptionReserve 16 and, in version 2,
  // encryptionHeaderSize 48 (EncryptedTableOptions sets them). A version 1 file has no area: its
  // blocks are enciphered with the default key itself.
  bool encipher = false;
  // The password that seals the block key (converted to the system ANSI code page); none = the
  // default key of the user engine (or of the server engine with sealForServer).
  std::optional<std::u16string> sealPassword;
  bool sealForServer = false;
};

// aBase made an encrypted table: engine "nx1xDefault" with its reserves, enciphered, sealed with
// aPassword or the default key.
TableOptions EncryptedTableOptions(std::optional<std::u16string> aPassword = std::nullopt, TableOptions aBase = {});

class TableWriter {
public:
  explicit TableWriter(TableOptions aOptions = {});

  const TableOptions& Options() const { return options_; }
  uint32_t BlockSize() const { return options_.blockSize; }
  // Usable bytes per block: block size minus the encryption reserve and the owner ID (version 2).
  uint32_t Usable() const { return usable_; }
  uint32_t UsedBlocks() const { return static_cast<uint32_t>(blocks_.size()); }
  bool IsV2() const { return options_.format == HeaderFormat::V2; }

  // Appends a zeroed block with the common header (signature, own number) and, in version 2,
  // its owner ID; returns its number.
  uint32_t AppendBlock(std::string_view aSignature, int32_t aOwner = 0);
  // The whole physical image of block n (valid until the next AppendBlock).
  std::span<uint8_t> Block(uint32_t aBlock);
  void SetOwner(uint32_t aBlock, int32_t aOwner);
  int32_t Owner(uint32_t aBlock) const;

  // Registers a header section in block 0 (or a version 2 sub-header block) and returns its
  // offset. Version 1 knows only its six fixed names and ignores aSize.
  uint16_t AddSection(std::string_view aName, uint32_t aSize, uint32_t aHeaderBlock = 0);
  // The bytes of a registered section.
  std::span<uint8_t> Section(std::string_view aName, uint32_t aHeaderBlock = 0);
  bool HasSection(std::string_view aName, uint32_t aHeaderBlock = 0) const;

  // Version 2: allocates the sub-header block of owner aId and records the pair in "SubHeaders"
  // (kept sorted; 31 pairs in the section, the rest in "CHOF" overflow blocks). Returns the block.
  uint32_t AddSubHeader(int32_t aId);
  // Overflow capacity in pairs per "CHOF" block (default: as many as fit). Tests lower it to
  // get long chains in small files.
  void SetOverflowCapacity(uint16_t aPairs) { overflowCapacity_ = aPairs; }

  // Writes a stream as a chain of "NXSH" blocks owned by aOwner and returns its stream number.
  uint32_t WriteStream(std::span<const uint8_t> aData, std::string_view aTag = "USER", int32_t aOwner = 1);
  uint32_t WriteStream(std::string_view aData, std::string_view aTag = "USER", int32_t aOwner = 1);
  // The "DICT" stream: written and entered at offset 0 of the "Stream" section.
  uint32_t SetDictionary(std::span<const uint8_t> aData, int32_t aOwner = 1);
  uint32_t SetDictionary(std::string_view aData, int32_t aOwner = 1);
  // A named user stream; the stream map ("SMAP") is written by Finish.
  uint32_t AddNamedStream(std::string_view aName, std::string_view aData, int32_t aOwner = 1);

  // Frees a block the way the write path deletes one: "DEAD", owner 0, onto the version 1 chain
  // or into the version 2 free block cache.
  void FreeBlock(uint32_t aBlock);

  // Completes derived structures (the stream map) once; later changes are still possible but
  // named streams must all be added before.
  void Finish();
  // The file's bytes (calls Finish), enciphered when the options ask for it (a new salt, block key
  // and IVs on every call).
  std::vector<uint8_t> Image();
  void Save(const std::filesystem::path& aPath);

  // Little-endian access to any block, for the other writers of testkit/.
  void Put8(uint32_t aBlock, uint32_t aOffset, uint8_t aValue);
  void Put16(uint32_t aBlock, uint32_t aOffset, uint16_t aValue);
  void Put32(uint32_t aBlock, uint32_t aOffset, uint32_t aValue);
  void Put64(uint32_t aBlock, uint32_t aOffset, uint64_t aValue);
  void PutBytes(uint32_t aBlock, uint32_t aOffset, std::span<const uint8_t> aBytes);
  uint16_t Get16(uint32_t aBlock, uint32_t aOffset) const;
  uint32_t Get32(uint32_t aBlock, uint32_t aOffset) const;

private:
  struct SectionEntry {
    std::string name;
    uint16_t offset;
    uint32_t size;
  };
  void Encipher(std::vector<uint8_t>& aImage) const;
  void WriteHeaderBlock(uint32_t aBlock, bool aMain);
  void SyncUsedBlocks();
  void InsertSubHeaderPair(int32_t aId, uint32_t aBlock);
  void RewriteSubHeaders();

  TableOptions options_;
  uint32_t usable_ = 0;
  std::vector<std::vector<uint8_t>> blocks_;
  std::map<uint32_t, std::vector<SectionEntry>> sections_;  // header block -> directory
  std::vector<std::pair<int32_t, uint32_t>> subHeaders_;     // sorted by ID
  std::vector<uint32_t> overflowBlocks_;
  uint16_t overflowCapacity_ = 0;
  std::vector<std::pair<std::string, uint32_t>> namedStreams_;
  bool finished_ = false;
};

}  // namespace testkit
