// Stream engine: byte streams of any length stored in a table's main file as chains of "NXSH"
// blocks, above all the data dictionary ("DICT") and any number of named user streams listed in
// the stream map ("SMAP"). Both are found through the engine's 8-byte header section:
//   offset 0: first block of the "DICT" stream (0 = no dictionary)
//   offset 4: first block of the stream map   (0 = no named streams)
//
// Stream block ("NXSH"):
//   16 next block of the stream (0xFFFFFFFF in the last block)
//   20 stream tag ("DICT", "SMAP", "USER")
//   24 first block: total length in bytes (Int32); other blocks: 0
//   28 stream number (the number of the stream's first block)
//   32 usable - 32 data bytes
// Stream map: Int32 count, then per entry a length byte, the name (8-bit) and an Int32 stream
// number; names are unique ignoring case; "DICT" is never among them.
//
// The engine holds no block between calls. Read path only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/structure/nxsdEngineRegistry.h"
#include "engine/structure/nxsdStream.h"
#include "engine/storage/nxsrBufferManager.h"
#include "engine/storage/nxsrSubEngine.h"

namespace nx::structure {
class TnxBaseStreamDescriptor;
class TnxDataDictionary;
}  // namespace nx::structure

namespace nx::storage {

namespace stream_block {
inline constexpr TnxBlockSignature kSignature = MakeSignature("NXSH");
inline constexpr uint32_t kNextOffset = 16;
inline constexpr uint32_t kTagOffset = 20;
inline constexpr uint32_t kLengthOffset = 24;
inline constexpr uint32_t kStreamNumberOffset = 28;
inline constexpr uint32_t kDataOffset = 32;
inline constexpr TnxBlockNumber kEndOfChain = 0xFFFFFFFF;
inline constexpr uint32_t kSectionSize = 8;
inline constexpr uint32_t kSectionDictOffset = 0;
inline constexpr uint32_t kSectionMapOffset = 4;
inline constexpr const char* kDefaultSectionName = "Stream";
inline constexpr const char* kDictionaryStreamName = "DICT";
}  // namespace stream_block

class TnxBaseStreamEngine : public TnxBaseSubEngine {
public:
  // Creates the engine named by the file header's stream engine name (fiStreamEngineName of
  // aDataFile's file) with aDescriptor (none when the table is being opened: ID 0, section
  // "Stream"). aDataFile must outlive the engine. Raises 0x3C8F "Unknown stream engine: "%s""
  // for a name that is not registered, and the header errors of the section lookup.
  static std::unique_ptr<TnxBaseStreamEngine> CreateEngine(TnxBlockAccess& aDataFile,
                                                           const nx::structure::TnxBaseStreamDescriptor* aDescriptor = nullptr);
  // The same with the dictionary's stream descriptor (if any).
  static std::unique_ptr<TnxBaseStreamEngine> CreateEngine(TnxBlockAccess& aDataFile,
                                                           const nx::structure::TnxDataDictionary& aDictionary);

  // Takes the ID of aDescriptor as the expected owner of the stream blocks (0 without one).
  void Initialize(const nx::structure::TnxBaseStreamDescriptor* aDescriptor);

  // Reads stream aStreamNr into aStream (replacing its contents). Raises 0x3C31 for a chain that
  // leaves the file or ends before the length is reached, 0x3C3D for a block that is not a
  // stream block, 0x2302 for a block of another owner.
  virtual void ReadStream(TnxBlockNumber aStreamNr, std::vector<uint8_t>& aStream) = 0;
  // The stream number of aName ("DICT", ignoring case, is the dictionary); 0x2208 when absent.
  virtual nx::errors::TnxResult FindNamedStream(std::string_view aName, TnxBlockNumber& aStreamNr) = 0;
  // Reads the named stream; 0 or 0x2208 "Could not find object." (returned, not raised).
  virtual nx::errors::TnxResult ReadNamedStream(std::string_view aName, std::vector<uint8_t>& aStream) = 0;
  // Names of the stream map in its order, then "DICT" if the dictionary stream exists.
  virtual nx::errors::TnxResult GetNamedStreamList(std::vector<std::string>& aStreams) = 0;
  // Entries of the stream map (the dictionary stream is not counted).
  virtual nx::errors::TnxResult GetNamedStreamCount(uint32_t& aCount) = 0;

  TnxBlockAccess& DataFile() const { return *bseDataFile; }

protected:
  TnxBaseStreamEngine(TnxBlockAccess& aDataFile, int32_t aID);
  TnxBlockAccess* bseDataFile;
};

class TnxSimpleStreamEngine : public TnxBaseStreamEngine {
public:
  // Looks the 8-byte section aSectionName up in the accessor's header block (0x2208 when
  // missing, 0x2301 for another size).
  TnxSimpleStreamEngine(TnxBlockAccess& aDataFile, int32_t aID, std::string_view aSectionName);

  void ReadStream(TnxBlockNumber aStreamNr, std::vector<uint8_t>& aStream) override;
  nx::errors::TnxResult FindNamedStream(std::string_view aName, TnxBlockNumber& aStreamNr) override;
  nx::errors::TnxResult ReadNamedStream(std::string_view aName, std::vector<uint8_t>& aStream) override;
  nx::errors::TnxResult GetNamedStreamList(std::vector<std::string>& aStreams) override;
  nx::errors::TnxResult GetNamedStreamCount(uint32_t& aCount) override;

  uint16_t HeaderSection() const { return seHeaderSection; }

private:
  // The two words of the section: dictionary stream and stream map.
  void ReadSection(TnxBlockNumber& aDictionary, TnxBlockNumber& aMap);
  // The stream map as (name, number) in the map's order (sorted, ignoring case).
  std::vector<std::pair<std::string, TnxBlockNumber>> ReadStreamMap();

  uint16_t seHeaderSection = 0;
};

// Reads one stored stream from its first block on, one block at a time; keeps the current
// block fetched between reads and releases it when done or destroyed.
class TnxStreamChainReader {
public:
  // Fetches the first block (errors as ReadStream). aID is the expected owner (0 = any).
  TnxStreamChainReader(TnxBlockAccess& aDataFile, int32_t aID, TnxBlockNumber aStreamNr);
  TnxStreamChainReader(const TnxStreamChainReader&) = delete;
  TnxStreamChainReader& operator=(const TnxStreamChainReader&) = delete;

  // Total length from the first block (0 for a negative stored length).
  uint32_t Length() const { return length_; }
  // Copies up to aCount next bytes; returns how many (0 at the end). Raises the block errors
  // when the chain breaks.
  size_t Read(void* aBuffer, size_t aCount);

private:
  FetchedBlock FetchStreamBlock(TnxBlockNumber aBlock);

  TnxBlockAccess& dataFile_;
  int32_t id_;
  uint32_t payload_;
  uint32_t length_ = 0;
  uint32_t remaining_ = 0;
  uint32_t inBlock_ = 0;  // data bytes already taken from the current block
  uint32_t readableBlocks_;  // a chain visiting more blocks than these runs in a circle
  uint32_t blocksVisited_ = 0;
  FetchedBlock current_;
};

// A stored stream as the input stream of the dictionary reader.
class TnxStoredStreamInput : public nx::structure::TnxInputStream {
public:
  TnxStoredStreamInput(TnxBlockAccess& aDataFile, int32_t aID, TnxBlockNumber aStreamNr)
      : reader_(aDataFile, aID, aStreamNr) {}
  size_t Read(void* aBuffer, size_t aCount) override { return reader_.Read(aBuffer, aCount); }
  uint32_t Length() const { return reader_.Length(); }

private:
  TnxStreamChainReader reader_;
};

// The stream engine family: name -> engine built from (data file, ID, header section name).
// "nx1xDefault" -> TnxSimpleStreamEngine is registered on first use.
using TnxStreamEngineRegistry =
    nx::structure::TnxEngineRegistry<TnxBaseStreamEngine, TnxBlockAccess&, int32_t, std::string_view>;
TnxStreamEngineRegistry& StreamEngines();

}  // namespace nx::storage
