// Fuzz target: record decompression over damaged compressed forms.
//
// Input: byte 0 picks one of a few table layouts, the rest is a compressed record. A form that
// decompresses must compress back to a form that decompresses to the same record; every other
// form must fail with the engine's corruption error. Buffers are exactly sized, so any read or
// write outside them is caught by the sanitizers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/records/nxrcRecordCompression.h"

namespace {

using namespace nx::structure;
using nx::records::TnxSmartRecordCompressionEngine;

struct Layout {
  std::unique_ptr<TnxFieldsDescriptor> Fields;
  std::unique_ptr<TnxSmartRecordCompressionEngine> Engine;
};

std::vector<Layout>& Layouts() {
  static std::vector<Layout> layouts = [] {
    const std::vector<std::vector<std::pair<TnxFieldType, int32_t>>> defs = {
        {{nxtInt32, 0}, {nxtShortString, 20}, {nxtDate, 0}},
        {{nxtNullString, 5}, {nxtWideString, 3}, {nxtByte, 0}, {nxtShortString, 1}, {nxtWideString, 1}},
        {{nxtByte, 0}, {nxtInt16, 0}, {nxtInt64, 0}, {nxtNullString, 1}, {nxtShortString, 255}, {nxtGuid, 0},
         {nxtExtended, 0}, {nxtWideString, 10}, {nxtBoolean, 0}, {nxtFmtBCD, 9}},
    };
    std::vector<Layout> out;
    for (const auto& d : defs) {
      Layout l;
      l.Fields = std::make_unique<TnxFieldsDescriptor>();
      for (size_t i = 0; i < d.size(); ++i)
        l.Fields->AddField("F" + std::to_string(i), "", d[i].first, d[i].second, 0, false);
      l.Fields->UpdateSetupAndOffsets();
      l.Engine = std::make_unique<TnxSmartRecordCompressionEngine>(nullptr, *l.Fields, 0);
      out.push_back(std::move(l));
    }
    return out;
  }();
  return layouts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Layout& layout = Layouts()[data[0] % Layouts().size()];
  const size_t formSize = size - 1;
  auto form = std::make_unique<uint8_t[]>(formSize ? formSize : 1);
  if (formSize) std::memcpy(form.get(), data + 1, formSize);
  const size_t recordLength = size_t(layout.Fields->GetRecordLength());
  auto record = std::make_unique<uint8_t[]>(recordLength);
  try {
    layout.Engine->DecompressRecord(form.get(), formSize, record.get(), {"fuzz.nx1", 1});
  } catch (const nx::records::EnxBaseRecordCompressionEngineException& e) {
    if (e.ErrorCode() != 0x2302) std::abort();
    return 0;
  }
  auto again = std::make_unique<uint8_t[]>(layout.Engine->MaxCompressedLength());
  uint16_t n = layout.Engine->CompressRecord(record.get(), again.get());
  if (n > layout.Engine->MaxCompressedLength()) std::abort();
  auto record2 = std::make_unique<uint8_t[]>(recordLength);
  layout.Engine->DecompressRecord(again.get(), n, record2.get());
  if (std::memcmp(record.get(), record2.get(), recordLength) != 0) std::abort();
  return 0;
}

// Valid forms for every layout: a record with all fields null and one with every field set.
extern "C" size_t NxFuzzSeed(std::vector<std::vector<uint8_t>>* seeds) {
  size_t added = 0;
  for (size_t k = 0; k < Layouts().size(); ++k) {
    const Layout& layout = Layouts()[k];
    std::vector<uint8_t> record(size_t(layout.Fields->GetRecordLength()));
    for (int pass = 0; pass < 2; ++pass) {
      layout.Fields->InitRecord(record.data());
      if (pass == 1) {
        for (int32_t i = 0; i < layout.Fields->FieldCount(); ++i) {
          const TnxFieldDescriptor& f = *layout.Fields->FieldDescriptor(i);
          std::vector<uint8_t> value(size_t(f.Length()), 0);
          for (size_t b = 0; b + 1 < value.size() && b < 3; ++b) value[b] = uint8_t('a' + b);
          if (f.Type() == nxtShortString) value[0] = uint8_t(value.size() > 3 ? 2 : value.size() - 1);
          if (f.Type() == nxtWideString) std::fill(value.begin(), value.end(), 0), value[0] = 'w';
          layout.Fields->SetRecordField(i, record.data(), value.data());
        }
      }
      std::vector<uint8_t> form(layout.Engine->MaxCompressedLength() + 1);
      form[0] = uint8_t(k);
      form.resize(1 + layout.Engine->CompressRecord(record.data(), form.data() + 1));
      seeds->push_back(form);
      ++added;
    }
  }
  return added;
}
