// Damaged table files through both record engines: any input must end in the engine's error or
// in records read from inside the file, never in a crash, a hang or a read outside a block. The
// salvage reader over each engine must end on any input, return each record once, only from
// blocks of the file, and never more records than the file's blocks can hold.
//
// The input is the table file. Seeds are tables written by testkit: a static table over several
// blocks with deleted and reused slots and an emptied last block, and a variable table with
// compressed, padded, raw and moved records; the static table also enciphered (sealed with the
// target's password).
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/records/nxrcSalvageReader.h"
#include "engine/records/nxrcStaticRecordEngine.h"
#include "engine/records/nxrcVariableRecordEngine.h"
#include "engine/storage/nxsrFileHeaderAccess.h"
#include "testkit/record_static_writer.h"
#include "testkit/record_variable_writer.h"
#include "tests/support/fuzz_table.h"

using namespace nx::records;
using namespace nx::storage;
using namespace nx::structure;
using testsupport::FuzzStep;

namespace {

// Int32, ShortString[20], Int32: a 36-byte record buffer.
const TnxFieldsDescriptor& Fields() {
  // Built on the first call and kept until the program ends, so the references handed to engines
  // and compressors stay valid across inputs.
  static const std::unique_ptr<TnxFieldsDescriptor> fields = [] {
    auto f = std::make_unique<TnxFieldsDescriptor>();
    f->AddField("A", "", nxtInt32, 0, 0, false);
    f->AddField("B", "", nxtShortString, 20, 0, false);
    f->AddField("C", "", nxtInt32, 0, 0, false);
    f->UpdateSetupAndOffsets();
    return f;
  }();
  return *fields;
}

uint16_t Length() { return static_cast<uint16_t>(Fields().GetRecordLength()); }

// Fills fields A and B and leaves C as InitRecord made it. Only the low 16 bits of the seed are
// stored, so 999 becomes the bytes E7 03 00 00. The first byte of text is the length, and the loop
// stops at 20 characters to stay inside the 21-byte buffer.
std::vector<uint8_t> Record(uint32_t aSeed, const std::string& aText) {
  std::vector<uint8_t> record(Length());
  Fields().InitRecord(record.data());
  uint8_t value[21] = {static_cast<uint8_t>(aSeed), static_cast<uint8_t>(aSeed >> 8), 0, 0};
  Fields().SetRecordField(0, record.data(), value);
  uint8_t text[21] = {static_cast<uint8_t>(aText.size())};
  for (size_t i = 0; i < aText.size() && i < 20; ++i) text[1 + i] = static_cast<uint8_t>(aText[i]);
  Fields().SetRecordField(1, record.data(), text);
  return record;
}

// Reads each byte of the record, so that a record pointer reaching outside its block is noticed by
// the sanitizers. The volatile sum keeps the compiler from dropping these reads. It returns
// rirContinue for each record, so the callback never ends a scan early.
TnxRecordIteratorResult Touch(void* aCookie, TnxRefNr, const uint8_t* aRecord) {
  auto* sum = static_cast<volatile uint32_t*>(aCookie);
  for (uint16_t i = 0; i < Length(); ++i) *sum = *sum + aRecord[i];
  return rirContinue;
}

void Exercise(TnxBaseRecordEngine& aEngine) {
  volatile uint32_t sum = 0;
  std::vector<uint8_t> record(Length());
  TnxRefNr ref = 0;
  // The forward scan runs without a record buffer and the backward scan with one, which covers
  // both ways of handing a record to the callback. The const_cast only removes volatile for the
  // cookie parameter; Touch puts it back.
  FuzzStep([&] { aEngine.Iterate(nullptr, ref, nullptr, const_cast<uint32_t*>(&sum), Touch, nullptr); });
  FuzzStep([&] { aEngine.IterateBackward(nullptr, ref, nullptr, const_cast<uint32_t*>(&sum), Touch, record.data()); });
  FuzzStep([&] {
    TnxRefNr from = 0;
    // The limit ends the walk when damaged block links lead in a circle and the reference never
    // becomes 0.
    for (int i = 0; i < 5000; ++i) {
      aEngine.ReadNextRecord(nullptr, ref, record.data(), from);
      if (ref == 0) break;
      uint32_t recNo = 0;
      // Position lookups are limited to the first 20 records to keep an input cheap. The flag
      // alternates so that both of its settings are tried.
      if (i < 20) aEngine.RecNoGet(nullptr, nullptr, i % 2 == 1, recNo, ref);
      from = ref;
    }
  });
  // Position 40 lies beyond the seven records of the variable seed but inside the static one, so
  // both outcomes occur.
  for (uint32_t position : {1u, 3u, 40u}) {
    FuzzStep([&] { aEngine.RecNoSet(nullptr, position, false, nullptr, ref); });
    FuzzStep([&] { aEngine.RecNoSet(nullptr, position, true, nullptr, ref); });
  }
  // These references do not come from a scan, so they also hit slot 0, free slots and blocks that
  // hold no records.
  for (uint32_t block = 1; block <= 4; ++block)
    for (uint32_t slot = 0; slot <= 6; ++slot)
      FuzzStep([&] { aEngine.ReadRecord(nullptr, record.data(), MakeRefNr(block, slot)); });
  uint32_t count = 0;
  FuzzStep([&] { aEngine.GetRecordCount(nullptr, count); });
}

void Salvage(TnxBaseRecordEngine& aEngine, TnxBaseFile& aFile) {
  FuzzStep([&] {
    TnxSalvageReader reader(aEngine);
    const uint64_t held = (static_cast<uint64_t>(aFile.FileSize()) + aFile.BlockBytes() - 1) >> aFile.BlockShift();
    const uint64_t blocks = std::max<uint64_t>(held, aFile.fiUsedBlocks);
    // A record takes at least a slot of the record length, or a heap segment of four bytes.
    const uint64_t capacity = blocks * (aFile.BlockBytes() / 4);
    std::vector<uint8_t> record(Length());
    std::set<TnxRefNr> seen;
    TnxRefNr ref = 0;
    while (reader.Next(record.data(), ref)) {
      if (RefNrBlock(ref) == 0 || RefNrBlock(ref) >= blocks) std::abort();
      if (!seen.insert(ref).second) std::abort();
      if (reader.Salvaged() > capacity) std::abort();
    }
    for (uint32_t block : reader.DamagedBlocks())
      if (block == 0 || block >= blocks) std::abort();
  });
}

void ExerciseFile(TnxBaseFile& aFile) {
  TnxBlockAccess access(aFile, nullptr, "", 0);
  FuzzStep([&] {
    TnxStaticRecordEngine engine(3, aFile.fiEngineVersion, access, access, "Record", Length(), false);
    Exercise(engine);
    Salvage(engine, aFile);
    FetchedBlock block = aFile.fiBufMgr->GetBlock(aFile, 1);
    volatile uint32_t sum = 0;
    engine.RecoverIterate(block.Data(), 1, const_cast<uint32_t*>(&sum), Touch);
  });
  FuzzStep([&] {
    auto heap = std::make_unique<TnxCachedHeapEngine>(
        4, access, std::make_unique<TnxVariableRecordHeapHeaderHandler>("Record"),
        CreateBlockHeapEngine("nx1xDefault", 0, aFile.fiEngineVersion, aFile.fiBlockSizeBytes, 24));
    TnxVariableRecordEngine engine(3, aFile.fiEngineVersion, access, access, "Record", Length(), std::move(heap),
                                   std::make_unique<TnxSmartRecordCompressionEngine>(nullptr, Fields(), 0));
    Exercise(engine);
    Salvage(engine, aFile);
  });
}

}  // namespace

extern "C" size_t NxFuzzSeed(std::vector<std::vector<uint8_t>>* aSeeds) {
  // Plain, and enciphered with the block key sealed with the target's password.
  for (bool encrypted : {false, true}) {
    testkit::TableWriter t(encrypted ? testkit::EncryptedTableOptions(testsupport::kFuzzTablePassword)
                                     : testkit::TableOptions{});
    testkit::StaticRecordWriter records(t, Length(), 3);
    std::vector<int64_t> refs;
    for (uint32_t i = 0; i < 250; ++i) refs.push_back(records.Add(Record(i, "static " + std::to_string(i))));
    for (size_t i = 0; i < refs.size(); i += 7) records.Delete(refs[i]);
    // Together with the loop above this removes all records from index 220 on. Multiples of 7 are
    // skipped because they are already deleted.
    for (size_t i = 220; i < refs.size(); ++i)
      if (i % 7 != 0) records.Delete(refs[i]);
    records.Add(Record(999, "reused"));
    aSeeds->push_back(t.Image());
  }
  {
    testkit::TableWriter t;
    testkit::VariableRecordWriter records(t, Length(), 4);
    TnxSmartRecordCompressionEngine compressor(nullptr, Fields(), 0);
    std::vector<uint8_t> form(compressor.MaxCompressedLength());
    auto compressed = [&](const std::vector<uint8_t>& aRecord) {
      // The previous call shrank the shared buffer to its form, so it has to grow back to the
      // upper bound before the next compression.
      form.resize(compressor.MaxCompressedLength());
      form.resize(compressor.CompressRecord(aRecord.data(), form.data()));
      return testkit::VariableRecordWriter::CompressedSegment(form);
    };
    std::vector<int64_t> refs;
    for (uint32_t i = 0; i < 6; ++i) refs.push_back(records.Add(compressed(Record(i, std::string(i, 'v')))));
    records.NewBlock();
    refs.push_back(records.Add(testkit::VariableRecordWriter::RawSegment(Record(50, "raw"))));
    // Record 1 was stored with a one-character text. Its new form is much longer, so reading it by
    // its old reference has to follow the move.
    records.Update(refs[1], compressed(Record(1, "moved to the next block")));
    records.Delete(refs[3]);
    std::vector<uint8_t> empty(Length());
    Fields().InitRecord(empty.data());
    records.Add(compressed(empty));  // all fields null: a padded one-byte form
    records.Finish();
    aSeeds->push_back(t.Image());
  }
  return aSeeds->size();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  static const testsupport::FuzzScratchFile scratch("nx-records-fuzz");
  // A new manager for each input, so that no cached block of the previous file is carried over;
  // the scratch file is created only once.
  TnxBufferManager manager;
  testsupport::ExerciseTableInput(scratch, aData, aSize, manager, ExerciseFile);
  return 0;
}
