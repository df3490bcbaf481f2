// Variable record engine: segment encodings with their padding, compressed and raw records,
// records moved behind forwarders, physical order and positions over a heap block chain, damaged
// segments; tables written by testkit and the independent fixture table.
#include "engine/records/nxrcCompressionEngines.h"
#include "engine/records/nxrcVariableRecordEngine.h"
#include "testkit/record_variable_writer.h"
#include "tests/records/record_test_support.h"

namespace record_test {
namespace {

using namespace nx::structure;
using testkit::TableWriter;
using testkit::VariableRecordWriter;
using Bytes = std::vector<uint8_t>;

// Owner number used on both sides: the writer stamps the heap with it and the engine gets it for
// its heap, which GetRecoverID later reports, so the two must stay equal.
constexpr int32_t kHeapOwner = 4;

// Builds the engine by hand instead of through CreateRecordEngine, so a test can pick the record
// length and compression without a dictionary. The heap and the compression engine are moved in
// and belong to the result. Callers declare the table before the engine, so the engine is
// destroyed first.
std::unique_ptr<TnxVariableRecordEngine> MakeEngine(OpenedTable& aTable, uint16_t aLength,
                                                    std::unique_ptr<TnxBaseRecordCompressionEngine> aCompression) {
  auto& file = aTable.File();
  // Version and block size come from the opened file, not from constants, so they match what the
  // writer produced. The 24 is the size of the user header in each heap block, whose last eight
  // bytes hold the next link at offset 16 and the previous link at offset 20.
  auto heap = std::make_unique<TnxCachedHeapEngine>(
      kHeapOwner, aTable.Access(), std::make_unique<TnxVariableRecordHeapHeaderHandler>("Record"),
      CreateBlockHeapEngine("nx1xDefault", 0, file.fiEngineVersion, file.fiBlockSizeBytes, 24));
  return std::make_unique<TnxVariableRecordEngine>(7, file.fiEngineVersion, aTable.Access(), aTable.Access(),
                                                   "Record", aLength, std::move(heap), std::move(aCompression));
}

TEST(VariableSegments, ShortRecordsAndShortFormsArePaddedToNineBytes) {
  // The flag byte is 2 for raw plus 8 for padded. Five data bytes take four fillers to reach nine;
  // no count is stored, because the reader already knows the record length.
  EXPECT_EQ(VariableRecordWriter::RawSegment(Bytes{1, 2, 3, 4, 5}),
            (Bytes{10, 1, 2, 3, 4, 5, 0xEE, 0xEE, 0xEE, 0xEE}));
  // A compressed form has no length known in advance, so the last byte counts the padding, itself
  // included: 3 form bytes + 5 zeros + the count byte = 9, hence 6.
  EXPECT_EQ(VariableRecordWriter::CompressedSegment(Bytes{0xA, 0xB, 0xC}), (Bytes{8, 0xA, 0xB, 0xC, 0, 0, 0, 0, 0, 6}));
  // Nine bytes is the boundary: such a payload needs no padding, so bit 8 stays clear and the
  // segment is just flag plus payload. A forwarder, flag plus an 8-byte reference, also takes nine
  // bytes, so it fits over even the smallest of these segments.
  Bytes nine(9, 0x33), twelve(12, 0x44);
  EXPECT_EQ(VariableRecordWriter::RawSegment(twelve)[0], 2);
  EXPECT_EQ(VariableRecordWriter::RawSegment(twelve).size(), 13u);
  EXPECT_EQ(VariableRecordWriter::CompressedSegment(nine)[0], 0);
  EXPECT_EQ(VariableRecordWriter::CompressedSegment(nine).size(), 10u);
}

class VariableEngineTest : public RecordFileTest {};

TEST_F(VariableEngineTest, PaddedRawAndPaddedCompressedSegmentsReadBack) {
  // A 5-byte record stored raw (null compression).
  {
    TableWriter table;
    VariableRecordWriter writer(table, 5, kHeapOwner);
    const int64_t ref = writer.Add(VariableRecordWriter::RawSegment(Bytes{1, 2, 3, 4, 5}));
    writer.Finish();
    EXPECT_EQ(writer.Segment(ref), (Bytes{10, 1, 2, 3, 4, 5, 0xEE, 0xEE, 0xEE, 0xEE}));
    OpenedTable t(Save(table, "Raw.nx1"));
    // The length 5 passed here is what tells the engine where the record ends and the four 0xEE
    // fillers begin. The buffer below has exactly that size, so the fillers must not be copied
    // out.
    auto engine = MakeEngine(t, 5, std::make_unique<TnxNullRecordCompressionEngine>(nullptr, 0));
    Bytes record(5, 0);
    engine->ReadRecord(nullptr, record.data(), ref);
    EXPECT_EQ(record, (Bytes{1, 2, 3, 4, 5}));
  }
  // A one-field table whose compressed form is 3 bytes: flag byte, length 1, 'x'.
  auto fields = std::make_unique<TnxFieldsDescriptor>();
  fields->AddField("S", "", nxtShortString, 1, 0, false);
  fields->UpdateSetupAndOffsets();
  const auto length = static_cast<uint16_t>(fields->GetRecordLength());
  TableWriter table;
  VariableRecordWriter writer(table, length, kHeapOwner);
  const int64_t ref = writer.Add(VariableRecordWriter::CompressedSegment(Bytes{0x00, 0x01, 'x'}));
  writer.Finish();
  EXPECT_EQ(writer.Segment(ref), (Bytes{8, 0x00, 0x01, 'x', 0, 0, 0, 0, 0, 6}));
  OpenedTable t(Save(table, "Small.nx1"));
  auto engine = MakeEngine(t, length, std::make_unique<TnxSmartRecordCompressionEngine>(nullptr, *fields, 0));
  // Filled with 0xEE so that a byte the decoder fails to write shows up: the expected record is
  // zero everywhere after the length byte and the 'x'.
  Bytes record(length, 0xEE);
  engine->ReadRecord(nullptr, record.data(), ref);
  Bytes expected(length, 0);
  expected[0] = 1;
  expected[1] = 'x';
  EXPECT_EQ(record, expected);
}

// Records of three fields (Int32 seed, ShortString[40], Int32), smart compression. Two heap
// blocks: record 2 moved into the second block by an update, record 4 deleted, record 5 updated
// in place, record 6 stored raw.
class VariableChainTest : public RecordFileTest {
protected:
  // The base class goes first because it prepares the scratch folder. Offsets must be computed
  // before the record length is read, and the compressor is built only once the field layout is
  // final.
  void SetUp() override {
    RecordFileTest::SetUp();
    fields_ = std::make_unique<TnxFieldsDescriptor>();
    fields_->AddField("Seed", "", nxtInt32, 0, 0, false);
    fields_->AddField("Text", "", nxtShortString, 40, 0, false);
    fields_->AddField("Extra", "", nxtInt32, 0, 0, false);
    fields_->UpdateSetupAndOffsets();
    length_ = static_cast<uint16_t>(fields_->GetRecordLength());
    compressor_ = std::make_unique<TnxSmartRecordCompressionEngine>(nullptr, *fields_, 0);
  }
  // Builds an uncompressed record. The seed goes in as four little-endian bytes at the start of
  // the record, where Collected and EvenSeeds read it with LoadU32. The text buffer is one length
  // byte plus 40 characters, so aText must not be longer than 40; the longest one used here has
  // 37.
  Bytes Record(uint32_t aSeed, const std::string& aText) const {
    Bytes record(length_);
    fields_->InitRecord(record.data());
    Bytes seed(4), text(41, 0);
    for (int k = 0; k < 4; ++k) seed[k] = static_cast<uint8_t>(aSeed >> (8 * k));
    text[0] = static_cast<uint8_t>(aText.size());
    std::copy(aText.begin(), aText.end(), text.begin() + 1);
    fields_->SetRecordField(0, record.data(), seed.data());
    fields_->SetRecordField(1, record.data(), text.data());
    return record;  // field 2 stays null
  }
  // CompressRecord writes into a buffer of the largest possible size and returns the length used.
  // The form is cut to that length before framing, since leftover bytes would be taken for payload
  // and would hide the need for padding.
  Bytes Compressed(const Bytes& aRecord) const {
    Bytes form(compressor_->MaxCompressedLength());
    form.resize(compressor_->CompressRecord(aRecord.data(), form.data()));
    return VariableRecordWriter::CompressedSegment(form);
  }
  // The order of calls fixes the layout the tests rely on: records 1 to 3 in the first block, 4
  // and 5 in the second, then the updates and the delete, then record 6. Each reference is stored
  // under its seed, so refs_[0] stays unused.
  void Build(TableWriter& aTable) {
    VariableRecordWriter writer(aTable, length_, kHeapOwner);
    for (uint32_t seed = 1; seed <= 3; ++seed) refs_[seed] = writer.Add(Compressed(Record(seed, "r" + std::to_string(seed))));
    writer.NewBlock();
    refs_[4] = writer.Add(Compressed(Record(4, "four")));
    refs_[5] = writer.Add(Compressed(Record(5, "five, a longer text")));
    // The longer form no longer fits in its old place, so its body goes to the second block and a
    // forwarder replaces the old segment. refs_[2] stays the record's reference.
    writer.Update(refs_[2], Compressed(Record(2, "two, now long enough to be moved away")));
    writer.Delete(refs_[4]);
    writer.Update(refs_[5], Compressed(Record(5, "5")));
    // A raw segment in a table that otherwise holds compressed ones: the engine must decide from
    // the flag byte of each segment, not once per table.
    refs_[6] = writer.Add(VariableRecordWriter::RawSegment(Record(6, "raw")));
    writer.Finish();
    chain_ = writer.Chain();
    forwarder_ = writer.Segment(refs_[2]);
    int64_t body = 0;
    // Bytes 1 to 8 of the forwarder are the body's reference, low byte first. The cast widens each
    // byte before the shift, as shifting an int by 32 or more is undefined.
    for (int k = 0; k < 8; ++k) body |= static_cast<int64_t>(forwarder_[1 + k]) << (8 * k);
    moved_ = body;
    movedSegment_ = writer.Segment(moved_);
  }
  // Storage order: (reference, seed, text).
  std::vector<std::tuple<TnxRefNr, uint32_t, std::string>> Expected() const {
    // Record 2 comes second although its body lies in the second block, because order follows the
    // forwarder's place. Record 4 is missing because it was deleted.
    return {{refs_[1], 1, "r1"},
            {refs_[2], 2, "two, now long enough to be moved away"},
            {refs_[3], 3, "r3"},
            {refs_[5], 5, "5"},
            {refs_[6], 6, "raw"}};
  }
  // MakeEngine takes ownership of the compression engine, so each call creates a new one over the
  // same fields_ and leaves compressor_ for building the expected segments.
  std::unique_ptr<TnxVariableRecordEngine> Engine(OpenedTable& aTable) {
    return MakeEngine(aTable, length_, std::make_unique<TnxSmartRecordCompressionEngine>(nullptr, *fields_, 0));
  }

  // Declared before compressor_, which is constructed from it, so that members are destroyed in
  // the opposite order and the descriptor outlives the compressor.
  std::unique_ptr<TnxFieldsDescriptor> fields_;
  std::unique_ptr<TnxSmartRecordCompressionEngine> compressor_;
  uint16_t length_ = 0;
  int64_t refs_[7] = {};
  std::vector<uint32_t> chain_;
  Bytes forwarder_, movedSegment_;
  int64_t moved_ = 0;
};

TEST_F(VariableChainTest, MovedRecordKeepsItsReferenceAndIsScannedOnceAtItsPrimaryPlace) {
  TableWriter table;
  Build(table);
  ASSERT_EQ(chain_.size(), 2u);
  ASSERT_EQ(forwarder_.size(), 9u);
  EXPECT_EQ(forwarder_[0], 4);
  EXPECT_EQ(RefNrBlock(moved_), chain_[1]);
  // Bit 1 marks a body reached through a forwarder. Scans need it to pass over the body; otherwise
  // record 2 would turn up twice.
  EXPECT_EQ(movedSegment_[0] & 1, 1);
  // Chain links in the 24-byte user header and the header section.
  EXPECT_EQ(LoadU32(table.Block(chain_[0]).data() + 16), chain_[1]);
  EXPECT_EQ(LoadU32(table.Block(chain_[1]).data() + 20), chain_[0]);
  const auto section = table.Section("Record");
  // Five live records: six added, one deleted. The move does not change the count. The next two
  // fields are the first and last block of the chain.
  EXPECT_EQ(LoadU32(section.data() + 0), 5u);
  EXPECT_EQ(LoadU32(section.data() + 4), chain_[0]);
  EXPECT_EQ(LoadU32(section.data() + 8), chain_[1]);
  EXPECT_NE(LoadU32(section.data() + 12), 0u);

  OpenedTable t(Save(table));
  auto engine = Engine(t);
  const auto expected = Expected();
  uint32_t count = 0;
  engine->GetRecordCount(nullptr, count);
  EXPECT_EQ(count, expected.size());
  Bytes record(length_);
  for (const auto& [ref, seed, text] : expected) {
    engine->ReadRecord(nullptr, record.data(), ref);
    EXPECT_EQ(record, Record(seed, text)) << seed;
  }
  for (bool backward : {false, true}) {
    SCOPED_TRACE(backward);
    Collected seen;
    // Starts at -1 so that the 0 checked below proves the scan wrote it after running to the end.
    TnxRefNr stopped = -1;
    if (backward)
      engine->IterateBackward(nullptr, stopped, nullptr, &seen, Collected::Add, record.data());
    else
      engine->Iterate(nullptr, stopped, nullptr, &seen, Collected::Add, nullptr);
    EXPECT_EQ(stopped, 0);
    ASSERT_EQ(seen.refs.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      const auto& want = expected[backward ? expected.size() - 1 - i : i];
      EXPECT_EQ(seen.refs[i], std::get<0>(want));
      EXPECT_EQ(seen.seeds[i], std::get<1>(want));
    }
    // A starting reference of 0 means before the first record when going forwards and after the
    // last one when going backwards.
    TnxRefNr ref = 0, from = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
      const auto& want = expected[backward ? expected.size() - 1 - i : i];
      if (backward)
        engine->ReadPrevRecord(nullptr, ref, record.data(), from);
      else
        engine->ReadNextRecord(nullptr, ref, record.data(), from);
      ASSERT_EQ(ref, std::get<0>(want));
      EXPECT_EQ(record, Record(std::get<1>(want), std::get<2>(want)));
      from = ref;
    }
    // One more step past the final record, with no record buffer this time: the end is reported by
    // a reference of 0, not by an exception.
    if (backward)
      engine->ReadPrevRecord(nullptr, ref, nullptr, from);
    else
      engine->ReadNextRecord(nullptr, ref, nullptr, from);
    EXPECT_EQ(ref, 0);
  }
  // The body can be reached only through its forwarder. Reading its own reference directly is
  // refused, so a record never has two usable references.
  ExpectEngineError([&] { engine->ReadRecord(nullptr, record.data(), moved_); }, 0x3C34,
                    "Number is not a valid Ostrabase record reference number");
  ExpectEngineError([&] { engine->ReplaceAllRecords(nullptr, nullptr, nullptr); }, 0x3001,
                    "ReplaceAllRecords is not supported by TnxVariableRecordEngine");
  EXPECT_EQ(engine->GetRecoverID(), kHeapOwner);
  Collected recovered;
  // Recovery works on the bytes of a single block, without the chain. The second block holds
  // deleted record 4, record 5, the body of record 2 and record 6.
  engine->RecoverIterate(table.Block(chain_[1]).data(), chain_[1], &recovered, Collected::Add);
  EXPECT_EQ(recovered.seeds, (std::vector<uint32_t>{5, 6}));  // the moved body is no record of its own
}

struct EvenSeeds : TnxRecordFilter {
  bool Matches(const uint8_t* aRecord) const override { return LoadU32(aRecord) % 2 == 0; }
};

TEST_F(VariableChainTest, PositionsAndTheirReverseAgree) {
  TableWriter table;
  Build(table);
  OpenedTable t(Save(table));
  auto engine = Engine(t);
  EvenSeeds even;
  for (const TnxRecordFilter* filter : {static_cast<const TnxRecordFilter*>(nullptr),
                                        static_cast<const TnxRecordFilter*>(&even)}) {
    // With the even filter the list is records 2 and 6, as 4 is deleted. Forwards they have
    // positions 1 and 2, backwards 2 and 1, and position 3 is past the end.
    std::vector<TnxRefNr> visible;
    for (const auto& [ref, seed, text] : Expected())
      if (!filter || seed % 2 == 0) visible.push_back(ref);
    ExpectPositionsAgree(*engine, filter, visible, 1);
  }
  uint32_t recNo = 0;
  // Three references without a position: a live record the filter hides, a moved body and a
  // deleted segment. All give the same code, so callers cannot tell the reasons apart.
  EXPECT_EQ(engine->RecNoGet(nullptr, &even, false, recNo, refs_[3]), record_codes::kNoCurrentRecord);
  EXPECT_EQ(engine->RecNoGet(nullptr, nullptr, false, recNo, moved_), record_codes::kNoCurrentRecord);
  EXPECT_EQ(engine->RecNoGet(nullptr, nullptr, false, recNo, refs_[4]), record_codes::kNoCurrentRecord);
}

TEST_F(VariableChainTest, DamagedSegmentsAndReferencesRaiseErrors) {
  TableWriter table;
  VariableRecordWriter writer(table, length_, kHeapOwner);
  const int64_t good = writer.Add(Compressed(Record(1, "ok")));
  // The padding count includes its own byte, so 1 is the least valid value. The next segment
  // claims 40 padding bytes in a payload of nine.
  const int64_t zeroPadding = writer.Add(Bytes{8, 1, 2, 3, 4, 5, 6, 7, 8, 0});
  const int64_t hugePadding = writer.Add(Bytes{8, 1, 2, 3, 4, 5, 6, 7, 8, 40});
  // Flag 2 promises a whole uncompressed record, but only nine bytes follow, while the fields
  // alone need 4 + 41 + 4.
  const int64_t shortRaw = writer.Add(Bytes{2, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  // A nine-byte placeholder, exactly the size of a forwarder. B needs A's reference before A can
  // point to B, so A is added first and overwritten in place once B exists.
  const int64_t loopA = writer.Add(Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0});
  Bytes toA{4};
  for (int k = 0; k < 8; ++k) toA.push_back(static_cast<uint8_t>(static_cast<uint64_t>(loopA) >> (8 * k)));
  const int64_t loopB = writer.Add(toA);
  Bytes toB{4};
  for (int k = 0; k < 8; ++k) toB.push_back(static_cast<uint8_t>(static_cast<uint64_t>(loopB) >> (8 * k)));
  writer.Update(loopA, toB);
  // After the segment flag and the form's own flag byte, four 5s make the seed and the fifth says
  // the text has 5 characters, yet only three follow. The payload is nine bytes, so no padding is
  // involved.
  const int64_t truncated = writer.Add(Bytes{0, 0x00, 5, 5, 5, 5, 5, 'a', 'b', 'c'});  // text longer than the form
  const int64_t deleted = writer.Add(Compressed(Record(2, "gone")));
  writer.Delete(deleted);
  writer.Finish();
  const std::string path = Save(table);
  OpenedTable t(path);
  auto engine = Engine(t);
  Bytes record(length_);
  // The intact record must still read well beside its damaged neighbours; an exception here would
  // fail the test before the cases run.
  engine->ReadRecord(nullptr, record.data(), good);
  struct Case {
    const char* what;
    TnxRefNr ref;
    nx::errors::TnxResult code;
    std::string text;
  };
  // Damage inside a segment gives 0x2302, while a deleted segment, a segment number of 0 and a
  // block outside the file each have their own code. The first case also pins the full message
  // with path and reference.
  const Case cases[] = {
      {"padding count 0", zeroPadding, 0x2302, "Record segment is damaged [" + path + ", ref " + std::to_string(zeroPadding) + "]"},
      {"padding beyond the payload", hugePadding, 0x2302, "Record segment is damaged"},
      {"raw payload shorter than the record", shortRaw, 0x2302, "Record segment is damaged"},
      {"forwarders in a circle", loopA, 0x2302, "Record segment is damaged"},
      {"compressed form too short", truncated, 0x2302, "damaged"},
      {"deleted segment", deleted, 0x3C85, "segment deleted"},
      {"segment 0", MakeRefNr(RefNrBlock(good), 0), 0x3C84, "invalid segment number (0)"},
      {"block beyond the file", MakeRefNr(999, 1), 0x3C31, "block 999]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectEngineError([&] { engine->ReadRecord(nullptr, record.data(), c.ref); }, c.code, c.text);
  }
  // The scan delivers the good record, meets the zero padding count in the next segment and
  // raises. It does not skip the damage, so records already handed to the callback are all the
  // caller gets.
  TnxRefNr ref = 0;
  Collected seen;
  ExpectEngineError([&] { engine->Iterate(nullptr, ref, nullptr, &seen, Collected::Add, nullptr); }, 0x2302,
                    "damaged");
  EXPECT_EQ(seen.seeds, (std::vector<uint32_t>{1}));
}

TEST_F(VariableEngineTest, CreationNeedsAHeapRecordDescriptorWithAHeap) {
  TableWriter table;
  VariableRecordWriter writer(table, 8, kHeapOwner);
  OpenedTable t(Save(table));
  TnxDataDictionary dictionary;
  // The engine name is valid here, so the error comes from the descriptor's type. The next step
  // has the right type but no heap descriptor.
  dictionary.tdRecordDescriptor->brdRecordEngine = "Variable";
  ExpectEngineError([&] { CreateRecordEngine(*dictionary.tdRecordDescriptor, dictionary, t.Access(), t.Access()); },
                    0x2714, "TnxHeapRecordDescriptor is required");
  auto* heapRecord = dictionary.CreateRecordDescriptor<TnxHeapRecordDescriptor>();
  heapRecord->brdRecordEngine = "Variable";
  ExpectEngineError([&] { CreateRecordEngine(*heapRecord, dictionary, t.Access(), t.Access()); }, 0x2714,
                    "A HeapDescriptor is required");
  // The heap is still absent, yet the error is about the name: the engine is looked up before its
  // requirements are checked.
  heapRecord->brdRecordEngine = "Clustered";
  ExpectEngineError([&] { CreateRecordEngine(*heapRecord, dictionary, t.Access(), t.Access()); }, 0x3C8F,
                    "Unknown Record engine: \"Clustered\"");
  // Names are found regardless of case: the engine selected above as "Variable" answers to
  // "variable" too.
  EXPECT_TRUE(RecordEngines().IsRegistered("variable"));
  EXPECT_TRUE(RecordEngines().IsRegistered("STATIC"));
  EXPECT_TRUE(RecordEngines().IsRegistered("nx1xDefault"));
}

// The independent fixture: smart compression, a forwarded record, a deleted one.
TEST(VariableFixture, JournalRecordsMatchTheExpectedDocuments) {
  const std::string root = std::string(NX_FIXTURES_DIR) + "/variable/";
  // Checked first because ReadExpectedDocuments returns empty lists for a missing file, which
  // would look like a mismatch instead of an absent fixture.
  ASSERT_TRUE(std::ifstream(root + "expected.jsonl")) << "fixture missing";
  const ExpectedDocuments expected = ReadExpectedDocuments(root, "Journal", "Topic");
  const std::vector<std::string>& ids = expected.ids;
  const std::vector<std::string>& topics = expected.texts;
  // Guards against a pattern that matches nothing or too little, since the later comparisons would
  // then rest on a wrong list.
  ASSERT_EQ(ids.size(), 9u);

  FixtureTable t(root + "data/Journal.nx1");
  auto& engine = t.engine;
  ASSERT_NE(dynamic_cast<TnxVariableRecordEngine*>(engine.get()), nullptr);
  const auto& fields = t.dictionary->Fields();
  const int32_t idField = fields.GetFieldFromName("Id");
  const int32_t topicField = fields.GetFieldFromName("Topic");
  ASSERT_GE(idField, 0);
  ASSERT_GE(topicField, 0);
  uint32_t count = 0;
  engine->GetRecordCount(nullptr, count);
  EXPECT_EQ(count, ids.size());

  // Carries the field numbers and results through the cookie pointer. The lambda below captures
  // nothing, as only then can it convert to the plain function pointer Iterate takes.
  struct Seen {
    const TnxFieldsDescriptor* fields;
    int32_t idField, topicField;
    std::vector<std::string> ids, topics;
    std::vector<TnxRefNr> refs;
  } seen{&fields, idField, topicField, {}, {}, {}};
  auto collect = [](void* aCookie, TnxRefNr aRefNr, const uint8_t* aRecord) {
    auto* s = static_cast<Seen*>(aCookie);
    // A null pointer stands for a null field and is recorded as an empty string, so ids and topics
    // stay in step with refs.
    const auto* id = s->fields->GetRecordFieldForFilter(s->idField, aRecord);
    s->ids.push_back(id ? std::to_string(LoadI32(id)) : std::string());
    const auto* topic = s->fields->GetRecordFieldForFilter(s->topicField, aRecord);
    // A ShortString starts with its length byte, so the text begins one byte later and needs no
    // terminator.
    s->topics.push_back(topic ? std::string(reinterpret_cast<const char*>(topic) + 1, topic[0]) : std::string());
    s->refs.push_back(aRefNr);
    return rirContinue;
  };
  TnxRefNr ref = 0;
  engine->Iterate(nullptr, ref, nullptr, &seen, collect, nullptr);
  EXPECT_EQ(seen.ids, ids);
  EXPECT_EQ(seen.topics, topics);
  // Walking with the cursor operations gives the same references; positions agree with them.
  TnxRefNr from = 0;
  for (size_t i = 0; i < seen.refs.size(); ++i) {
    engine->ReadNextRecord(nullptr, ref, nullptr, from);
    // Stops at the first difference, because the next step starts from this reference and would
    // only repeat the error.
    ASSERT_EQ(ref, seen.refs[i]);
    uint32_t recNo = 0;
    EXPECT_EQ(engine->RecNoGet(nullptr, nullptr, false, recNo, ref), 0u);
    EXPECT_EQ(recNo, i + 1);
    from = ref;
  }
}

}  // namespace
}  // namespace record_test
