// Fuzz target: field texts of damaged record buffers and BLOBs.
//
// Input: byte 0 picks the storage code page and the ANSI code page, byte 1 the BLOB source's
// behaviour; the rest fills a record buffer of a table with one field of every type (fixed-width
// and plain strings included), and its tail is the contents of every BLOB. Every field's text
// must either come out or fail with one of the documented errors (timestamp, BCD overflow, the
// engine's errors); the record buffer is exactly sized, so a read outside it is caught by the
// sanitizers.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/nxdbFieldBlob.h"
#include "client/nxdbFieldMapping.h"
#include "client/nxdbFieldText.h"
#include "engine/errors/nxllException.h"

namespace {

using namespace nx::structure;

struct Table {
  TnxFieldsDescriptor layout;
  Table() {
    int n = 0;
    auto add = [&](TnxFieldType aType, int32_t aUnits, int32_t aDecimals) {
      layout.AddField("F" + std::to_string(n++), "", aType, aUnits, aDecimals, false);
    };
    for (int type = 0; type < nxFieldTypeCount; ++type) add(static_cast<TnxFieldType>(type), 6, 0);
    add(nxtShortString, 6, 6);
    add(nxtNullString, 6, 6);
    add(nxtWideString, 6, 6);
    add(nxtFmtBCD, 64, 10);
    layout.UpdateSetupAndOffsets();
  }
};

Table& TheTable() {
  static Table table;
  return table;
}

// BLOBs whose contents are the input's tail; byte aMode picks failures and stale numbers.
class Blobs : public nxdb::InxFieldBlobSource {
public:
  Blobs(std::string aContents, uint8_t aMode, std::vector<uint8_t> aRefetched)
      : contents_(std::move(aContents)), mode_(aMode), refetched_(std::move(aRefetched)) {}
  nxdb::TnxResult BlobGetLength(int32_t, uint64_t aBlobNr, uint32_t& aLength) override {
    if ((mode_ & 0x01) && aBlobNr % 3 == 0) return 15492;
    // A damaged length far beyond the contents must not be trusted for memory.
    aLength = mode_ & 0x02 ? 0xFFFFFFF0u : static_cast<uint32_t>(contents_.size());
    return 0;
  }
  nxdb::TnxResult BlobRead(int32_t, uint64_t aBlobNr, uint32_t aOffset, uint32_t aLen, std::string& aOut) override {
    if ((mode_ & 0x04) && aBlobNr % 2 == 0) return 0x2301;
    if ((mode_ & 0x08) && aBlobNr % 5 == 0) return 0x3C82;
    if (aOffset < contents_.size()) aOut.append(contents_, aOffset, aLen);
    return 0;
  }
  nxdb::TnxResult RecordRefetch(const uint8_t*& aRecord, std::size_t& aLength) override {
    if (mode_ & 0x10) return 0x2204;
    aRecord = refetched_.data();
    aLength = refetched_.size();
    return 0;
  }

private:
  std::string contents_;
  uint8_t mode_;
  std::vector<uint8_t> refetched_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize < 2) return 0;
  static const uint32_t kCodePages[][2] = {{0, 1252}, {1251, 1252}, {1252, 65001}, {932, 1251}, {12345, 1252}};
  const auto& codePages = kCodePages[aData[0] % 5];
  Table& table = TheTable();
  for (int32_t i = 0; i < table.layout.FieldCount(); ++i) table.layout.FieldDescriptor(i)->SetStorageCodePage(codePages[0]);

  const auto length = static_cast<std::size_t>(table.layout.GetRecordLength());
  std::vector<uint8_t> record(length, 0);
  std::memcpy(record.data(), aData + 2, std::min(length, aSize - 2));
  std::string tail;
  if (aSize - 2 > length) tail.assign(reinterpret_cast<const char*>(aData + 2 + length), aSize - 2 - length);
  std::vector<uint8_t> refetched(record.rbegin(), record.rend());

  Blobs blobs(tail, aData[1], refetched);
  auto settings = std::make_shared<nxdb::TnxFieldTextSettings>();
  settings->Regional.ShortDatePattern = "dddd d MMMM yyyy 'g' g";
  settings->Regional.LongTimePattern = "h:mm:ss tt";
  settings->AnsiCodePage = codePages[1];
  auto fields = nxdb::CreateFields(table.layout, settings, &blobs, nullptr);
  nxdb::BindFields(fields, record.data(), record.size());
  for (const auto& field : fields) {
    try {
      const std::string text = field->AsString();
      if (field->IsNull() && !text.empty()) std::abort();
    } catch (const nxdb::EConvertError&) {
    } catch (const nxdb::EBcdOverflowError&) {
    } catch (const nx::errors::EnxBaseException&) {
    } catch (const nx::errors::EnxDatabaseError&) {
    }
  }
  return 0;
}

extern "C" size_t NxFuzzSeed(std::vector<std::vector<uint8_t>>* aSeeds) {
  // Valid records: every field not null with plausible values, and a few BLOB bytes behind.
  Table& table = TheTable();
  const auto length = static_cast<std::size_t>(table.layout.GetRecordLength());
  for (uint8_t variant = 0; variant < 5; ++variant) {
    std::vector<uint8_t> seed = {variant, static_cast<uint8_t>(variant * 7)};
    std::vector<uint8_t> record(length, 0);
    for (int32_t i = 0; i < table.layout.FieldCount(); ++i) {
      const TnxFieldDescriptor& field = *table.layout.FieldDescriptor(i);
      uint8_t* at = record.data() + field.Offset();
      switch (field.Type()) {
        case nxtDate: { const int32_t day = 736329; std::memcpy(at, &day, 4); break; }
        case nxtTime: { const int32_t ms = 50707000; std::memcpy(at, &ms, 4); break; }
        case nxtDateTime:
        case nxtInterval: { const double ms = 736329.0 * 86400000.0 + 1000; std::memcpy(at, &ms, 8); break; }
        case nxtFmtBCD: at[0] = static_cast<uint8_t>(field.Units()); at[1] = static_cast<uint8_t>(field.DecPl()); at[2] = 0x12; break;
        case nxtShortString: at[0] = 3; std::memcpy(at + 1, "abc", 3); break;
        case nxtBlob: case nxtBlobMemo: case nxtBlobGraphic: case nxtBlobWideMemo: at[0] = static_cast<uint8_t>(1 + variant); break;
        default: std::memset(at, 'A' + variant, static_cast<std::size_t>(field.Length() > 1 ? 1 : field.Length())); break;
      }
    }
    seed.insert(seed.end(), record.begin(), record.end());
    const char blob[] = "memo \xE9\x80 text";
    seed.insert(seed.end(), blob, blob + sizeof blob - 1);
    aSeeds->push_back(seed);
  }
  return aSeeds->size();
}
