// Damaged table files through the file header, the stream engine and the heap engine: any input
// must end in the engine's error or in data read from inside the file, never in a crash, a hang
// or a read outside a block image.
//
// The input is the table file itself. Seeds are well-formed tables written by testkit: both
// header formats, a dictionary and named streams over several blocks, sub-headers with an
// overflow chain, and a heap with its management chain; enciphered tables sealed with the
// target's password and with the default key.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/nxsrFileHeaderFormats.h"
#include "engine/storage/nxsrHeapEngine.h"
#include "engine/storage/nxsrStreamEngine.h"
#include "testkit/heap_writer.h"
#include "testkit/table_writer.h"
#include "tests/support/fuzz_table.h"

using namespace nx::storage;

namespace {

class BlobRoot : public TnxHeapHeaderHandler {
public:
  TnxBlockNumber GetRoot(const TnxBaseFileHeaderAccess& aHeader) const override {
    auto& view = const_cast<TnxBaseFileHeaderAccess&>(aHeader);
    return LoadU32(aHeader.Header() + view.RegisterHeaderSection("Blob", 4));
  }
};

int64_t HeapRef(uint32_t aBlock, uint32_t aSegment) { return testkit::HeapWriter::Ref(aBlock, aSegment); }

// Reads everything the file offers; engine errors end a step, nothing else may escape.
void Exercise(TnxBaseFile& aFile) {
  TnxBlockAccess access(aFile, nullptr, "", 0);
  try {
    auto engine = TnxBaseStreamEngine::CreateEngine(access);
    std::vector<std::string> names;
    engine->GetNamedStreamList(names);
    std::vector<uint8_t> bytes;
    for (const auto& name : names) engine->ReadNamedStream(name, bytes);
    TnxBlockNumber dictionary = 0;
    if (engine->FindNamedStream("DICT", dictionary) == 0) {
      TnxStoredStreamInput input(access, 0, dictionary);
      uint8_t piece[1000];
      while (input.Read(piece, sizeof piece) > 0) {
      }
    }
  } catch (const nx::errors::EnxBaseException&) {
  }
  try {
    auto view = HeaderAccess(access);
    view->SectionDirectory();
    if (auto* v2 = dynamic_cast<Tnx2xFileHeaderAccess*>(view.get()))
      for (int32_t id : {1, 7, 33, 40}) {
        try {
          v2->GetHeaderBlockForID(id);
        } catch (const nx::errors::EnxBaseException&) {
        }
      }
  } catch (const nx::errors::EnxBaseException&) {
  }
  try {
    TnxCachedHeapEngine heap(6, access, std::make_unique<BlobRoot>(),
                             CreateBlockHeapEngine("nx1xDefault", 0, aFile.fiEngineVersion, aFile.fiBlockSizeBytes, 16));
    for (const auto& info : heap.ReadManagementInfo()) {
      try {
        FetchedBlock block = heap.ReadBlockHeap(info.hdbiBlockNumber);
        auto& bh = heap.BlockHeapEngine();
        uint16_t size = 0;
        uint32_t s = 0;
        volatile uint32_t sum = bh.GetFreespace(block.Data());
        while (const uint8_t* data = bh.GetNextSegment(block.Data(), s, size))
          for (uint16_t i = 0; i < size; ++i) sum = sum + data[i];
        s = 0xFFFFFFFF;
        while (bh.GetPrevSegment(block.Data(), s, size)) {
        }
        FetchedBlock segmentBlock;
        heap.GetSegment(HeapRef(info.hdbiBlockNumber, 1), size, segmentBlock);
      } catch (const nx::errors::EnxBaseException&) {
      }
    }
  } catch (const nx::errors::EnxBaseException&) {
  }
}

}  // namespace

extern "C" size_t NxFuzzSeed(std::vector<std::vector<uint8_t>>* aSeeds) {
  {
    testkit::TableWriter t;
    t.AddSection("Blob", 4);
    t.SetDictionary(std::string(5000, 'd'));
    t.AddNamedStream("Notes", "a named stream");
    t.AddNamedStream("Empty", "");
    t.SetOverflowCapacity(2);
    for (int32_t id = 1; id <= 34; ++id) t.AddSubHeader(id);
    testkit::HeapWriter heap(t, 6);
    for (int i = 0; i < 6; ++i) heap.Add(std::string(1500 + 100 * i, static_cast<char>('a' + i)));
    heap.Delete(HeapRef(heap.DataBlocks()[0], 1));
    t.Put32(0, static_cast<uint32_t>(t.Section("Blob").data() - t.Block(0).data()), heap.WriteManagementBlocks(2));
    aSeeds->push_back(t.Image());
  }
  {
    testkit::TableOptions options;
    options.format = testkit::HeaderFormat::V1;
    testkit::TableWriter t(options);
    t.SetDictionary(std::string(4100, 'x'));
    aSeeds->push_back(t.Image());
  }
  {
    testkit::TableOptions options;
    options.blockSize = 8192;
    options.encryptionReserve = 16;
    testkit::TableWriter t(options);
    t.SetDictionary("small");
    aSeeds->push_back(t.Image());
  }
  // Enciphered: sealed with the target's password, and with the default key.
  for (bool withPassword : {true, false}) {
    testkit::TableWriter t(testkit::EncryptedTableOptions(
        withPassword ? std::optional<std::u16string>(testsupport::kFuzzTablePassword) : std::nullopt));
    t.SetDictionary(std::string(6000, 'e'));
    t.AddNamedStream("Notes", "sealed");
    aSeeds->push_back(t.Image());
  }
  return aSeeds->size();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  static const testsupport::FuzzScratchFile scratch("nx-header-fuzz");
  TnxBufferManager manager;
  testsupport::ExerciseTableInput(scratch, aData, aSize, manager, Exercise);
  return 0;
}
