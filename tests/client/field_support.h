// Helpers of the field tests: little-endian byte builders, a table with one record buffer laid
// out by hand, and the regional settings the tests read with.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "client/nxdbField.h"
#include "client/nxdbFieldMapping.h"
#include "client/nxdbFieldSettings.h"
#include "engine/structure/nxsdFieldsDescriptor.h"

namespace fieldtest {

using Bytes = std::vector<uint8_t>;

template <typename T>
Bytes LE(T aValue) {
  Bytes bytes(sizeof(T));
  std::memcpy(bytes.data(), &aValue, sizeof(T));  // the test host is little-endian like the files
  return bytes;
}

inline Bytes Concat(std::initializer_list<Bytes> aParts) {
  Bytes out;
  for (const Bytes& part : aParts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline Bytes Text(const std::string& aText) { return Bytes(aText.begin(), aText.end()); }

// Settings: "." / dd.MM.yyyy / HH:mm:ss / AM PM / code page 1252 unless changed.
inline nxdb::TnxFieldTextSettings TestSettings(std::string aSeparator = ".", uint32_t aAnsiCodePage = 1252) {
  nxdb::TnxFieldTextSettings settings;
  settings.Regional.DecimalSeparator = std::move(aSeparator);
  settings.Regional.ShortDatePattern = "dd.MM.yyyy";
  settings.Regional.LongTimePattern = "HH:mm:ss";
  settings.Regional.AmDesignator = "AM";
  settings.Regional.PmDesignator = "PM";
  settings.AnsiCodePage = aAnsiCodePage;
  return settings;
}

// A table whose single record buffer the test fills byte by byte.
struct TestTable {
  nx::structure::TnxFieldsDescriptor layout;
  Bytes record;

  nx::structure::TnxFieldDescriptor* Add(const std::string& aName, nx::structure::TnxFieldType aType,
                                         int32_t aUnits = 0, int32_t aDecimals = 0) {
    return layout.AddField(aName, "", aType, aUnits, aDecimals, false);
  }
  // Derives the offsets and makes an all-zero record of the record length.
  void Finish() {
    layout.UpdateSetupAndOffsets();
    record.assign(static_cast<std::size_t>(layout.GetRecordLength()), 0);
  }
  void Put(std::size_t aOffset, const Bytes& aBytes) {
    std::memcpy(record.data() + aOffset, aBytes.data(), aBytes.size());
  }
  std::vector<std::unique_ptr<nxdb::TnxField>> Fields(const nxdb::TnxFieldTextSettings& aSettings = TestSettings(),
                                                      nxdb::InxFieldBlobSource* aBlobs = nullptr,
                                                      const nx::errors::InxNamedComponent* aDataSet = nullptr) {
    auto fields = nxdb::CreateFields(layout, std::make_shared<const nxdb::TnxFieldTextSettings>(aSettings), aBlobs,
                                     aDataSet);
    nxdb::BindFields(fields, record.data(), record.size());
    return fields;
  }
};

// The dataset as errors name it.
class TestDataSet : public nx::errors::InxNamedComponent {
public:
  std::string ComponentName() const override { return "nxTable1"; }
  std::string ComponentClassName() const override { return "TnxTable"; }
};

}  // namespace fieldtest
