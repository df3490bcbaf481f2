/*
 * Builds the bytes of a transaction journal in memory and writes them to a file. Records gather in
 * one buffer, each a 268-byte header followed by a block image if there is one. The 12-byte file
 * header is put in front only when an image is requested, so one writer can yield several states
 * and cut lengths. Changed blocks are found by comparing two table files block by block and
 * passing the differing ones to the record encoder.
 */
#include "testkit/journal_writer.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testkit {

namespace {

// The journal's stored form, named once for the writer.
constexpr char kFileSignature[] = "NXJH";
constexpr char kRecordSignature[] = "NXJR";
constexpr uint32_t kComplete = 0xFFFFFFFF;
// 4 signature, 4 block number, 1 size code, 1 image kind, 2 zero and 256 path bytes make 268.
// AddBlock finds the path by counting back this far from the end of the buffer.
constexpr uint32_t kRecordHeaderSize = 268;
constexpr uint32_t kPathOffset = 12;  // length byte and up to 255 bytes
constexpr uint8_t kBeforeImage = 0xFF;
constexpr uint8_t kAfterImage = 0;

void Append32(std::vector<uint8_t>& aOut, uint32_t aValue) {
  for (int shift = 0; shift < 32; shift += 8) aOut.push_back(static_cast<uint8_t>(aValue >> shift));
}

// Codes the size as doublings of 4096: 4096 gives 0, 16384 gives 2, 65536 gives 4. Other sizes
// throw, and so does an empty image.
uint8_t BlockSizeCode(size_t aBytes) {
  for (uint8_t code = 0; code <= 4; ++code)
    if (aBytes == size_t{4096} << code) return code;
  throw std::logic_error("journal: an image must have a table block size");
}

std::vector<uint8_t> ReadWhole(const std::filesystem::path& aFile) {
  std::ifstream in(aFile, std::ios::binary);
  if (!in) throw std::logic_error("journal: cannot read " + aFile.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

void JournalWriter::AddBlock(std::string_view aTablePath, uint32_t aBlock, std::span<const uint8_t> aBefore,
                             std::span<const uint8_t> aAfter) {
  if (aTablePath.size() > 255) throw std::logic_error("journal: table path longer than 255 bytes");
  if (!aBefore.empty() && aBefore.size() != aAfter.size()) throw std::logic_error("journal: images of unequal size");
  // The size comes from the after image because the before image may be empty; a record without an
  // image still carries a size code.
  const uint8_t sizeCode = BlockSizeCode(aAfter.size());
  auto record = [&](uint8_t aImageKind, std::span<const uint8_t> aImage) {
    records_.insert(records_.end(), kRecordSignature, kRecordSignature + 4);
    Append32(records_, aBlock);
    records_.push_back(sizeCode);
    records_.push_back(aImageKind);
    // The zeros cover the two spare bytes and the whole path area, so a short path is followed by
    // zeros. The pointer below is taken after this resize because growth can move the buffer.
    records_.resize(records_.size() + 2 + 256, 0);
    uint8_t* path = records_.data() + records_.size() - kRecordHeaderSize + kPathOffset;
    path[0] = static_cast<uint8_t>(aTablePath.size());
    std::copy(aTablePath.begin(), aTablePath.end(), path + 1);
    records_.insert(records_.end(), aImage.begin(), aImage.end());
  };
  if (kind_ != JournalKind::Commit) record(kBeforeImage, aBefore);
  if (kind_ != JournalKind::Rollback) record(kAfterImage, aAfter);
}

std::vector<uint32_t> JournalWriter::AddChangedBlocks(std::string_view aTablePath, const std::filesystem::path& aBefore,
                                                      const std::filesystem::path& aAfter, uint32_t aBlockSize) {
  const std::vector<uint8_t> before = ReadWhole(aBefore);
  const std::vector<uint8_t> after = ReadWhole(aAfter);
  if (before.size() != after.size() || before.size() % aBlockSize != 0)
    throw std::logic_error("journal: the two versions of the table differ in length");
  std::vector<uint32_t> changed;
  for (size_t offset = 0; offset < before.size(); offset += aBlockSize) {
    // With 4096-byte blocks, a change at byte 5000 shows up at offset 4096 and is recorded as
    // block 1.
    if (std::equal(before.begin() + offset, before.begin() + offset + aBlockSize, after.begin() + offset)) continue;
    const uint32_t block = static_cast<uint32_t>(offset / aBlockSize);
    AddBlock(aTablePath, block, std::span(before).subspan(offset, aBlockSize), std::span(after).subspan(offset, aBlockSize));
    changed.push_back(block);
  }
  return changed;
}

std::vector<uint8_t> JournalWriter::Image(JournalState aState, size_t aCutBytes) const {
  std::vector<uint8_t> image(kFileSignature, kFileSignature + 4);
  Append32(image, aState == JournalState::Complete ? kComplete : 0);
  Append32(image, static_cast<uint32_t>(kind_));
  image.insert(image.end(), records_.begin(), records_.end());
  // The cut may take record bytes only, so the 12 header bytes remain in the image.
  if (aCutBytes > records_.size()) throw std::logic_error("journal: cut into the file header");
  image.resize(image.size() - aCutBytes);
  return image;
}

void JournalWriter::Save(const std::filesystem::path& aPath, JournalState aState, size_t aCutBytes) const {
  const std::vector<uint8_t> image = Image(aState, aCutBytes);
  std::ofstream out(aPath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  if (!out) throw std::logic_error("journal: cannot write " + aPath.string());
}

std::vector<uint8_t> ReadBlockImage(const std::filesystem::path& aFile, uint32_t aBlock, uint32_t aBlockSize) {
  const std::vector<uint8_t> whole = ReadWhole(aFile);
  const size_t offset = size_t{aBlock} * aBlockSize;
  if (offset + aBlockSize > whole.size()) throw std::logic_error("journal: block beyond the end of " + aFile.string());
  return {whole.begin() + static_cast<std::ptrdiff_t>(offset), whole.begin() + static_cast<std::ptrdiff_t>(offset + aBlockSize)};
}

}  // namespace testkit
