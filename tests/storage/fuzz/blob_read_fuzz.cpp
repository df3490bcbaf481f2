// Damaged table files through both BLOB engines: any input must end in a result code, the
// engine's error or bytes read from inside the file, never in a crash, a hang or a read outside
// a segment or block.
//
// The input is the table file. Seeds are tables written by testkit: the segmented engine with
// empty, inline, data and index roots (nested child indexes), file BLOBs and links; the simple
// engine with chains of small payloads, file BLOBs and links; both header formats, plain and
// enciphered.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/structure/nxsdStorageDescriptors.h"
#include "engine/storage/nxsrBlobEngine.h"
#include "engine/storage/nxsrFileHeaderAccess.h"
#include "testkit/blob_writer.h"
#include "testkit/table_writer.h"
#include "tests/support/fuzz_table.h"

using namespace nx::storage;

namespace {

constexpr int32_t kBlobId = 6;
constexpr int32_t kHeapId = 7;
constexpr uint32_t kMaxRead = 1 << 20;

class NullStream : public nx::structure::TnxOutputStream {
public:
  void Write(const void* aBuffer, size_t aCount) override {
    const auto* bytes = static_cast<const uint8_t*>(aBuffer);
    for (size_t i = 0; i < aCount; ++i) sum_ = sum_ + bytes[i];
    written += aCount;
  }
  size_t written = 0;

private:
  volatile uint32_t sum_ = 0;
};

std::unique_ptr<nx::structure::TnxBaseBlobDescriptor> Descriptor(bool aSegmented) {
  if (!aSegmented) {
    auto blob = std::make_unique<nx::structure::TnxBaseBlobDescriptor>();
    blob->SetID(kBlobId);
    blob->bbdBlobEngine = "nx1xSimple";
    return blob;
  }
  auto blob = std::make_unique<nx::structure::TnxHeapBlobDescriptor>();
  blob->SetID(kBlobId);
  blob->hbdHeapDescriptor = std::make_unique<nx::structure::TnxBaseHeapDescriptor>(blob.get());
  blob->hbdHeapDescriptor->SetID(kHeapId);
  blob->hbdHeapDescriptor->bhdBlockHeapDescriptor =
      std::make_unique<nx::structure::TnxBaseBlockHeapDescriptor>(blob->hbdHeapDescriptor.get());
  return blob;
}

// Reads every BLOB number the file could hold: each block, and for the segmented engine each of
// its first segments. Engine errors end a step; nothing else may escape.
void Exercise(TnxBlockAccessList& aFiles, bool aSegmented) {
  auto descriptor = Descriptor(aSegmented);
  std::unique_ptr<TnxBaseBlobEngine> engine;
  try {
    engine = TnxBaseBlobEngine::CreateEngine(descriptor.get(), aFiles);
  } catch (const nx::errors::EnxBaseException&) {
    return;
  }
  TnxBlobLinkGetLength lengthOf = [](const std::string& aTable, uint32_t& aLength, int64_t) {
    aLength = static_cast<uint32_t>(aTable.size());
    return TnxResult{0};
  };
  TnxBlobLinkRead readOf = [](const std::string& aTable, uint32_t, nx::structure::TnxOutputStream& aStream, uint32_t,
                              int64_t) {
    aStream.Write(aTable.data(), aTable.size());
    return TnxResult{0};
  };
  const uint32_t blocks = std::min<uint32_t>(aFiles[0]->File().fiUsedBlocks + 1, 24);
  const uint32_t segments = aSegmented ? 24 : 1;
  for (uint32_t block = 0; block < blocks; ++block)
    for (uint32_t segment = aSegmented ? 1 : 0; segment <= segments; ++segment) {
      const int64_t number = aSegmented ? static_cast<int64_t>((uint64_t{block} << 32) | segment) : block;
      try {
        uint32_t length = 0;
        engine->GetBlobLength(number, lengthOf, length);
        std::string name;
        int64_t source = 0;
        engine->IsFileBlob(number, name);
        engine->IsBlobLink(number, name, source);
        for (uint32_t offset : {0u, length / 3, length > 0 ? length - 1 : 0u, length}) {
          NullStream out;
          engine->Read(number, offset, std::min(length - std::min(offset, length) + 3, kMaxRead), readOf, out);
          if (out.written > kMaxRead + 3) std::abort();
        }
      } catch (const nx::errors::EnxBaseException& error) {
        // A block that is no heap block (or lies outside the file) holds no further segments.
        const TnxResult code = error.ErrorCode();
        if (aSegmented && (code == 0x3C31 || code == 0x3C38)) break;
      }
    }
}

}  // namespace

extern "C" size_t NxFuzzSeed(std::vector<std::vector<uint8_t>>* aSeeds) {
  // Plain in both formats, then enciphered: version 2 sealed with the target's password, version 1
  // with the default key.
  for (int variant = 0; variant < 4; ++variant) {
    const auto format = variant % 2 == 0 ? testkit::HeaderFormat::V2 : testkit::HeaderFormat::V1;
    testkit::TableOptions options;
    options.format = format;
    if (variant >= 2)
      options = testkit::EncryptedTableOptions(
          format == testkit::HeaderFormat::V2 ? std::optional<std::u16string>(testsupport::kFuzzTablePassword)
                                              : std::nullopt,
          options);
    testkit::TableWriter t(options);
    testkit::SegmentedBlobWriter blobs(t, format == testkit::HeaderFormat::V2 ? kHeapId : 0);
    blobs.Add("");
    blobs.Add("inline");
    blobs.Add(std::string(300, 'd'));
    std::vector<uint8_t> big(9000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
    blobs.Add(big);
    blobs.AddIndexed(std::span(big).first(600), 25, 3);
    blobs.AddFile("missing\\file.bin");
    blobs.AddLinkWide(u"Other", 0x100000001LL);
    blobs.Finish();
    aSeeds->push_back(t.Image());
  }
  {
    testkit::TableWriter t;
    testkit::SimpleBlobWriter chains(t, kBlobId, 40);
    chains.Add("");
    chains.Add(std::string(130, 'c'));
    testkit::SimpleBlobWriter full(t, kBlobId);
    full.Add(std::string(5000, 'f'));
    full.AddFile("x.bin");
    full.AddLink("Other", 3);
    aSeeds->push_back(t.Image());
  }
  return aSeeds->size();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  static const testsupport::FuzzScratchFile scratch("nx-blob-fuzz");
  TnxBufferManager manager;
  testsupport::ExerciseTableInput(scratch, aData, aSize, manager, [](TnxBaseFile& aFile) {
    TnxBlockAccess access(aFile, nullptr, "", 0);
    TnxBlockAccessList files{&access};
    Exercise(files, true);
    Exercise(files, false);
  });
  return 0;
}
