/*
 * Reads byte streams that a table file keeps as linked blocks, and finds them by name through two
 * block numbers in a header section. The dictionary stream is reached straight from that section;
 * other names go through the stream map, which is itself a stored stream and is read by the same
 * chain reader as user data. The map is parsed anew for a lookup, and only the section's offset,
 * found at construction, is kept. Engines come from a registry keyed by the name in the file's
 * header. An absent name is returned as a code, while a broken chain raises an exception.
 */
#include "engine/storage/nxsrStreamEngine.h"

#include <algorithm>
#include <cstring>

#include "engine/structure/nxsdDataDictionary.h"
#include "engine/structure/nxsdStorageDescriptors.h"
#include "engine/storage/nxsrFileHeaderAccess.h"

namespace nx::storage {

using nx::errors::EnxseStreamEngineExcpetion;
using nx::errors::nxFormat;
using nx::errors::TnxResult;
namespace sb = stream_block;

namespace {

constexpr TnxResult kObjectNotFound = 0x2208;
constexpr TnxResult kNotStreamBlock = 0x3C3D;

// Folds only ASCII a to z, whatever the locale; bytes above 127 keep their value, so accented
// letters that differ in case make different names.
std::string Upper(std::string_view s) {
  std::string r(s);
  for (auto& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

bool SameName(std::string_view a, std::string_view b) { return a.size() == b.size() && Upper(a) == Upper(b); }

}  // namespace

// The initializer of the second static registers the default engine on the first call, after the
// registry exists; C++ runs it once even when threads arrive together.
TnxStreamEngineRegistry& StreamEngines() {
  static TnxStreamEngineRegistry registry("stream");
  static const bool registered = registry.Register(
      "nx1xDefault", [](TnxBlockAccess& aDataFile, int32_t aID, std::string_view aSection) {
        return std::unique_ptr<TnxBaseStreamEngine>(new TnxSimpleStreamEngine(aDataFile, aID, aSection));
      });
  (void)registered;
  return registry;
}

// ---- base --------------------------------------------------------------------------------

TnxBaseStreamEngine::TnxBaseStreamEngine(TnxBlockAccess& aDataFile, int32_t aID)
    : TnxBaseSubEngine(aID, aDataFile.File().fiEngineVersion), bseDataFile(&aDataFile) {}

std::unique_ptr<TnxBaseStreamEngine> TnxBaseStreamEngine::CreateEngine(
    TnxBlockAccess& aDataFile, const nx::structure::TnxBaseStreamDescriptor* aDescriptor) {
  // While a table is being opened there is no descriptor yet, because the dictionary that holds it
  // is itself read through a stream engine; ID 0 then turns the owner check off.
  int32_t id = aDescriptor ? aDescriptor->ID() : 0;
  std::string section = aDescriptor ? aDescriptor->bsdHeaderSection : sb::kDefaultSectionName;
  return StreamEngines().CreateEngine(aDataFile.File().fiStreamEngineName, aDataFile, id, section);
}

std::unique_ptr<TnxBaseStreamEngine> TnxBaseStreamEngine::CreateEngine(
    TnxBlockAccess& aDataFile, const nx::structure::TnxDataDictionary& aDictionary) {
  return CreateEngine(aDataFile, aDictionary.ddStreamDescriptor.get());
}

void TnxBaseStreamEngine::Initialize(const nx::structure::TnxBaseStreamDescriptor* aDescriptor) {
  // Replaces only the expected owner; the header section found at construction stays in use.
  bseID = aDescriptor ? aDescriptor->ID() : 0;
}

// ---- chain reader ------------------------------------------------------------------------

TnxStreamChainReader::TnxStreamChainReader(TnxBlockAccess& aDataFile, int32_t aID, TnxBlockNumber aStreamNr)
    : dataFile_(aDataFile),
      id_(aID),
      payload_(aDataFile.File().fiBlockSizeBytes - sb::kDataOffset),
      readableBlocks_(aDataFile.File().ReadableBlockCount()) {
  current_ = FetchStreamBlock(aStreamNr);
  int32_t stored = LoadI32(current_.Data() + sb::kLengthOffset);
  length_ = stored > 0 ? static_cast<uint32_t>(stored) : 0;
  remaining_ = length_;
  if (remaining_ == 0) current_.Release();
}

FetchedBlock TnxStreamChainReader::FetchStreamBlock(TnxBlockNumber aBlock) {
  // The end mark 0xFFFFFFFF needs no test of its own: a link is followed only while bytes are
  // still owed, and this range check then refuses it.
  dataFile_.CheckValidBlock(aBlock);
  // A chain can visit each block the file really holds once (and one more, whose read then
  // tells that the file is cut short); more visits mean it loops.
  if (++blocksVisited_ > readableBlocks_)
    throw EnxseStreamEngineExcpetion(
        kNotStreamBlock, nxFormat("Block just read from file is not a valid stream block [%s, block %d]",
                                  dataFile_.File().FileName().c_str(), static_cast<int>(aBlock)));
  FetchedBlock block = dataFile_.GetBlock(aBlock, id_);
  // The signature shows the kind of block; the block's own stored number must match too, which
  // catches a stream block whose content belongs elsewhere in the file.
  if (!HasSignature(block.Data(), sb::kSignature) || BlockThisBlock(block.Data()) != aBlock)
    throw EnxseStreamEngineExcpetion(
        kNotStreamBlock, nxFormat("Block just read from file is not a valid stream block [%s, block %d]",
                                  dataFile_.File().FileName().c_str(), static_cast<int>(aBlock)));
  return block;
}

size_t TnxStreamChainReader::Read(void* aBuffer, size_t aCount) {
  auto* out = static_cast<uint8_t*>(aBuffer);
  size_t done = 0;
  while (done < aCount && remaining_ > 0) {
    if (inBlock_ == payload_) {
      // The link has to be read before the release, since it lies in the data of the block being
      // given up.
      TnxBlockNumber next = LoadU32(current_.Data() + sb::kNextOffset);
      current_.Release();
      current_ = FetchStreamBlock(next);
      inBlock_ = 0;
    }
    // With 4096-byte blocks the payload is 4064, so reading 8192 bytes of a 10000-byte stream
    // copies 4064, 4064 and 64, and the next read gets the last 1808.
    size_t k = std::min<size_t>({aCount - done, payload_ - inBlock_, remaining_});
    std::memcpy(out + done, current_.Data() + sb::kDataOffset + inBlock_, k);
    done += k;
    inBlock_ += static_cast<uint32_t>(k);
    remaining_ -= static_cast<uint32_t>(k);
  }
  if (remaining_ == 0) current_.Release();
  return done;
}

// ---- simple stream engine ----------------------------------------------------------------

TnxSimpleStreamEngine::TnxSimpleStreamEngine(TnxBlockAccess& aDataFile, int32_t aID, std::string_view aSectionName)
    : TnxBaseStreamEngine(aDataFile, aID) {
  auto view = HeaderAccess(aDataFile);
  seHeaderSection = view->RegisterHeaderSection(aSectionName, sb::kSectionSize);
}

void TnxSimpleStreamEngine::ReadSection(TnxBlockNumber& aDictionary, TnxBlockNumber& aMap) {
  auto view = HeaderAccess(*bseDataFile);
  const uint8_t* section = view->Header() + seHeaderSection;
  aDictionary = LoadU32(section + sb::kSectionDictOffset);
  aMap = LoadU32(section + sb::kSectionMapOffset);
}

void TnxSimpleStreamEngine::ReadStream(TnxBlockNumber aStreamNr, std::vector<uint8_t>& aStream) {
  aStream.clear();
  TnxStreamChainReader reader(*bseDataFile, bseID, aStreamNr);
  // Grown as the chain delivers, so that a damaged length field cannot claim memory first.
  uint8_t chunk[8192];
  while (size_t got = reader.Read(chunk, sizeof chunk)) aStream.insert(aStream.end(), chunk, chunk + got);
}

std::vector<std::pair<std::string, TnxBlockNumber>> TnxSimpleStreamEngine::ReadStreamMap() {
  TnxBlockNumber dictionary = 0, map = 0;
  ReadSection(dictionary, map);
  std::vector<std::pair<std::string, TnxBlockNumber>> entries;
  // Zero means that there is no map; without this return, block 0 would be fetched as a stream
  // block.
  if (map == 0) return entries;
  std::vector<uint8_t> bytes;
  ReadStream(map, bytes);
  nx::structure::TnxMemoryInputStream in(bytes);
  int32_t count = 0;
  in.ReadExact(&count, 4);
  for (int32_t i = 0; i < count; ++i) {
    uint8_t length = 0;
    in.ReadExact(&length, 1);
    std::string name(length, '\0');
    in.ReadExact(name.data(), length);
    uint8_t number[4];
    in.ReadExact(number, 4);
    // Searching by the upper-cased name keeps the list sorted and puts a name that differs only in
    // case right on its twin: with alpha stored, ALPHA lands on it and is refused.
    auto at = std::lower_bound(entries.begin(), entries.end(), Upper(name),
                               [](const auto& e, const std::string& key) { return Upper(e.first) < key; });
    if (at != entries.end() && SameName(at->first, name))
      throw EnxseStreamEngineExcpetion("String list does not allow duplicates");
    entries.insert(at, {name, LoadU32(number)});
  }
  return entries;
}

TnxResult TnxSimpleStreamEngine::FindNamedStream(std::string_view aName, TnxBlockNumber& aStreamNr) {
  aStreamNr = 0;
  if (SameName(aName, sb::kDictionaryStreamName)) {
    TnxBlockNumber map = 0;
    ReadSection(aStreamNr, map);
  } else {
    for (const auto& [name, number] : ReadStreamMap())
      if (SameName(name, aName)) aStreamNr = number;
  }
  // Block number 0 stands for absent, so a map entry that stores 0 is also reported as not found.
  return aStreamNr == 0 ? kObjectNotFound : 0;
}

TnxResult TnxSimpleStreamEngine::ReadNamedStream(std::string_view aName, std::vector<uint8_t>& aStream) {
  TnxBlockNumber number = 0;
  // An absent name returns here, before ReadStream clears the buffer, so aStream keeps its old
  // contents.
  if (TnxResult result = FindNamedStream(aName, number)) return result;
  ReadStream(number, aStream);
  return 0;
}

TnxResult TnxSimpleStreamEngine::GetNamedStreamList(std::vector<std::string>& aStreams) {
  aStreams.clear();
  for (auto& entry : ReadStreamMap()) aStreams.push_back(std::move(entry.first));
  TnxBlockNumber dictionary = 0, map = 0;
  ReadSection(dictionary, map);
  // The dictionary is not a map entry: with three entries and a dictionary this list has four
  // names, while GetNamedStreamCount gives 3.
  if (dictionary != 0) aStreams.push_back(sb::kDictionaryStreamName);
  return 0;
}

TnxResult TnxSimpleStreamEngine::GetNamedStreamCount(uint32_t& aCount) {
  aCount = static_cast<uint32_t>(ReadStreamMap().size());
  return 0;
}

}  // namespace nx::storage
