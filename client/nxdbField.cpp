/*
 * Decodes one field of a record into text, as UTF-8 through AsString or UTF-16 through
 * AsWideString. Bind stores a pointer to the caller's record without copying it, so the buffer
 * must stay alive and in place until the next Bind. Reads of the value go through Data, which
 * answers null for an unbound record or a null field. Narrow text is converted by the code pages
 * of the field and its settings, and BLOB contents come from a TnxBlobStream.
 */
#include "client/nxdbField.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "client/nxdbFieldBlob.h"
#include "client/nxdbFieldMapping.h"
#include "client/nxdbFieldText.h"
#include "platform/codepage.h"

namespace nxdb {

using namespace nx::structure;
namespace platform = nx::platform;

namespace {

// Action texts of the operating-system errors that text conversions raise.
constexpr const char* kStringAction = "[unknown]";
constexpr const char* kMemoAction = "nxStringToWideString/MultiByteToWideChar/1";

// Code of the engine's operating-system error.
constexpr nx::errors::TnxResult kOSErrorCode = 0x2B27;

// Copying the bytes instead of casting the pointer allows a field to start at an offset that does
// not suit T's alignment.
template <typename T>
T ReadLE(const uint8_t* aBytes) {
  T value{};
  std::memcpy(&value, aBytes, sizeof value);  // the engine's formats and this host: little-endian
  return value;
}

// UTF-16 little-endian code units of aBytes; an odd last byte gives a unit with high byte 0.
std::u16string UnitsFromBytes(const uint8_t* aBytes, std::size_t aCount) {
  std::u16string text;
  text.reserve((aCount + 1) / 2);
  for (std::size_t i = 0; i < aCount; i += 2) {
    // The bytes 41 00 42 give the units 0x0041 and 0x0042.
    const unsigned high = i + 1 < aCount ? aBytes[i + 1] : 0;
    text.push_back(static_cast<char16_t>(aBytes[i] | (high << 8)));
  }
  return text;
}

}  // namespace

// aFieldIndex must name an existing field, since its descriptor is dereferenced at once. Null
// settings are replaced by the current ones, and later code uses fSettings without a null test.
TnxField::TnxField(const TnxFieldsDescriptor& aFields, int32_t aFieldIndex, TnxFieldDef aDef,
                   TnxFieldTextSettingsPtr aSettings, InxFieldBlobSource* aBlobs,
                   const nx::errors::InxNamedComponent* aDataSet)
    : fFields(aFields),
      fDescriptor(*aFields.FieldDescriptor(aFieldIndex)),
      fIndex(aFieldIndex),
      fDef(std::move(aDef)),
      fSettings(aSettings ? std::move(aSettings) : CurrentFieldTextSettings()),
      fBlobs(aBlobs),
      fDataSet(aDataSet) {}

TnxField::~TnxField() = default;

bool TnxField::IsBlob() const { return nxIsBlobFieldType(fDescriptor.Type()); }

std::string TnxField::ComponentClassName() const { return std::string(FieldClassName(fDef.DataType)); }

void TnxField::Bind(const uint8_t* aRecord, std::size_t aLength) {
  // A null record is accepted and unbinds the field. A short buffer is refused here because later
  // reads add descriptor offsets without comparing them with fRecordLength.
  if (aRecord && aLength < static_cast<std::size_t>(fFields.GetRecordLength()))
    throw std::invalid_argument("record buffer of " + std::to_string(aLength) + " bytes is shorter than the " +
                                std::to_string(fFields.GetRecordLength()) + "-byte record of field " + fDef.Name);
  fRecord = aRecord;
  fRecordLength = aRecord ? aLength : 0;
}

// The order matters: an unbound field counts as null before the null flags of a record are looked
// at.
bool TnxField::IsNull() const { return fRecord == nullptr || fFields.IsRecordFieldNullFast(fIndex, fRecord); }

const uint8_t* TnxField::Data() const { return IsNull() ? nullptr : fRecord + fDescriptor.Offset(); }

uint64_t TnxField::BlobNr() const {
  const uint8_t* data = Data();
  // Gives 0 for a null value as well as for a field that is not a BLOB.
  return data && IsBlob() ? ReadLE<uint64_t>(data) : 0;
}

std::string TnxField::BlobBytes() const {
  TnxBlobStream stream(*this);
  return stream.ReadAll();
}

std::unique_ptr<TnxBlobStream> TnxField::CreateBlobStream() const { return std::make_unique<TnxBlobStream>(*this); }

// Expects a value that is not null, as AsWideString has checked: the data is read without a
// further test.
std::u16string TnxField::StringText() const {
  if (fDescriptor.Type() == nxtWideString) {
    const uint8_t* data = Data();
    const int32_t units = fDescriptor.Units() > 0 ? fDescriptor.Units() : 0;
    const int32_t padding = fDescriptor.DecPl() > 0 ? fDescriptor.DecPl() : 0;
    const auto length = static_cast<std::size_t>(fDescriptor.Length());
    // Limited by the declared units and by the storage: 20 units in a 42-byte field give min(20,
    // 21) = 20, so the last two bytes are not read.
    const std::size_t maxUnits = std::min<std::size_t>(static_cast<std::size_t>(units), length / 2);
    std::u16string text;
    for (std::size_t i = 0; i < maxUnits; ++i) {
      const auto unit = ReadLE<char16_t>(data + 2 * i);
      if (unit == 0) break;
      text.push_back(unit);
    }
    // DecPl() acts as a minimum length here: with 5, "ab" gets three blanks, and longer text is
    // not cut.
    if (text.size() < static_cast<std::size_t>(padding)) text.append(static_cast<std::size_t>(padding) - text.size(), u' ');
    return text;
  }
  return platform::MultiByteToWide(platform::ResolveCodePage(fSettings->AnsiCodePage), AnsiStringBytes(),
                                   kStringAction);
}

// Like StringText, this needs a value that is not null. It cuts the stored bytes to their real
// length, re-encodes them if the field has its own code page, and pads last.
std::string TnxField::AnsiStringBytes() const {
  const uint8_t* data = Data();
  const int32_t units = fDescriptor.Units() > 0 ? fDescriptor.Units() : 0;
  const int32_t padding = fDescriptor.DecPl() > 0 ? fDescriptor.DecPl() : 0;
  const auto length = static_cast<std::size_t>(fDescriptor.Length());
  const uint32_t ansi = platform::ResolveCodePage(fSettings->AnsiCodePage);

  std::string bytes;
  if (fDescriptor.Type() == nxtShortString) {
    std::size_t count = data[0];
    // The stored length byte is capped: 200 in a field of 10 units and 11 bytes gives min(200, 10,
    // 10) = 10. The test for length 0 keeps the unsigned subtraction from wrapping.
    count = std::min<std::size_t>({count, static_cast<std::size_t>(units), length > 0 ? length - 1 : 0});
    bytes.assign(reinterpret_cast<const char*>(data + 1), count);
  } else {  // nxtNullString
    const std::size_t maxBytes = std::min<std::size_t>(static_cast<std::size_t>(units), length);
    const void* zero = std::memchr(data, 0, maxBytes);
    // A string that fills its field has no zero byte, and then the full maxBytes are taken.
    const std::size_t count = zero ? static_cast<std::size_t>(static_cast<const uint8_t*>(zero) - data) : maxBytes;
    bytes.assign(reinterpret_cast<const char*>(data), count);
  }

  const uint32_t storage = fDescriptor.StorageCodePage();
  // With a storage code page of 0 or fTransliterate off, the bytes are passed on as stored.
  // Otherwise they go through UTF-16 to the ANSI code page.
  if (storage != 0 && fTransliterate && !bytes.empty()) {
    const std::u16string wide = platform::MultiByteToWide(storage, bytes, kStringAction);
    std::string reencoded = platform::WideToMultiByte(ansi, wide, kStringAction);
    // Re-encoding can lengthen text, as when a single-byte character needs two bytes in a
    // multibyte code page. A result longer than the declared units raises an error instead of
    // being cut.
    if (reencoded.size() > static_cast<std::size_t>(units))
      throw nx::errors::nxOSException(kOSErrorCode, platform::kErrorInsufficientBuffer, kStringAction);
    bytes = std::move(reencoded);
  }
  // Padding comes after re-encoding, so the blanks are counted against the final byte length.
  if (bytes.size() < static_cast<std::size_t>(padding)) bytes.append(static_cast<std::size_t>(padding) - bytes.size(), ' ');
  return bytes;
}

std::u16string TnxField::BlobText() const {
  const std::string bytes = BlobBytes();
  if (bytes.empty()) return {};
  const uint32_t ansi = platform::ResolveCodePage(fSettings->AnsiCodePage);
  switch (fDescriptor.Type()) {
    case nxtBlobWideMemo:
      // The bytes already are UTF-16, so no code page is involved.
      return UnitsFromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    case nxtBlobMemo: {
      // The memo's own code page wins and ANSI fills in when it is 0. Unlike in AnsiStringBytes,
      // fTransliterate has no influence.
      const uint32_t storage = fDescriptor.StorageCodePage();
      return platform::MultiByteToWide(storage != 0 ? storage : ansi, bytes, kMemoAction);
    }
    default:  // binary and graphic BLOBs
      return platform::MultiByteToWide(ansi, bytes, kMemoAction);
  }
}

std::u16string TnxField::AsWideString() const {
  const uint8_t* data = Data();
  // Null gives the same empty text as an empty string; callers that must tell them apart use
  // IsNull.
  if (!data) return {};
  switch (fDescriptor.Type()) {
    case nxtChar: {
      // A zero byte gives empty text, not a string of one NUL character.
      if (data[0] == 0) return {};
      const uint32_t ansi = platform::ResolveCodePage(fSettings->AnsiCodePage);
      return platform::MultiByteToWide(ansi, std::string_view(reinterpret_cast<const char*>(data), 1), kStringAction);
    }
    case nxtWideChar: {
      const auto unit = ReadLE<char16_t>(data);
      return unit == 0 ? std::u16string() : std::u16string(1, unit);
    }
    case nxtShortString:
    case nxtNullString:
    case nxtWideString:
      return StringText();
    case nxtByteArray:
      // The array is read as UTF-16 units, not printed as hex: 41 00 42 00 gives "AB". Zero units
      // are kept, and the full length is converted.
      return UnitsFromBytes(data, static_cast<std::size_t>(fDescriptor.Length()));
    case nxtBlob:
    case nxtBlobMemo:
    case nxtBlobGraphic:
    case nxtBlobWideMemo:
      return BlobText();
    default:
      // AsString hands some types back to this method, but those all have a case above, so the two
      // cannot call each other endlessly. A new type needs its own case in at least one of them.
      return platform::Utf8ToUtf16(AsString());
  }
}

std::string TnxField::AsString() const {
  const uint8_t* data = Data();
  if (!data) return {};
  const std::string& separator = fSettings->Regional.DecimalSeparator;
  switch (fDescriptor.Type()) {
    case nxtBoolean:
      return data[0] != 0 ? "True" : "False";
    case nxtByte:
      return std::to_string(data[0]);
    case nxtInt8:
      // The same byte reads differently by type: 0xFF is "-1" here and "255" for nxtByte.
      return std::to_string(static_cast<int8_t>(data[0]));
    case nxtWord16:
      return std::to_string(ReadLE<uint16_t>(data));
    case nxtInt16:
      return std::to_string(ReadLE<int16_t>(data));
    case nxtWord32:
    case nxtAutoInc:
    case nxtRecRev:
      return std::to_string(ReadLE<uint32_t>(data));
    case nxtInt32:
      return std::to_string(ReadLE<int32_t>(data));
    case nxtInt64:
      return std::to_string(ReadLE<int64_t>(data));
    case nxtSingle:
      return FormatGeneralNumber(static_cast<double>(ReadLE<float>(data)), separator);
    case nxtDouble:
      return FormatGeneralNumber(ReadLE<double>(data), separator);
    case nxtExtended:
      return FormatGeneralNumber(DecodeExtended(data), separator);
    // The stored integer counts ten-thousandths, so 123456 stands for 12.3456.
    case nxtCurrency:
      // Held as a double, as the currency field does.
      return FormatGeneralNumber(static_cast<double>(ReadLE<int64_t>(data)) / 10'000.0, separator);
    case nxtBCD:
      // Passed on as the stored integer, without the division in floating point that nxtCurrency
      // uses.
      return FormatScaledInt64(ReadLE<int64_t>(data), separator);
    case nxtFmtBCD:
      return FormatPackedDecimal(data, static_cast<std::size_t>(fDescriptor.Length()), separator);
    case nxtDate:
      return FormatDateValue(ReadLE<int32_t>(data), fSettings->Regional);
    case nxtTime:
      return FormatTimeValue(ReadLE<int32_t>(data), fSettings->Regional);
    case nxtDateTime:
    case nxtInterval:
      return FormatDateTimeValue(ReadLE<double>(data), fSettings->Regional);
    case nxtGuid:
      return FormatGuid(data);
    case nxtShortString:
    case nxtNullString:
      // AnsiStringBytes has done the cutting, re-encoding and padding, so the bytes go straight to
      // UTF-8 by the ANSI code page.
      return platform::MultiByteToUtf8(platform::ResolveCodePage(fSettings->AnsiCodePage), AnsiStringBytes(),
                                       kStringAction);
    case nxtChar:
    case nxtWideChar:
    case nxtWideString:
    case nxtByteArray:
    case nxtBlob:
    case nxtBlobMemo:
    case nxtBlobGraphic:
    case nxtBlobWideMemo:
      // These types are decoded in AsWideString, and the result is converted to UTF-8 here.
      return platform::Utf16ToUtf8(AsWideString());
    default:  // no field is made for any other type
      return {};
  }
}

}  // namespace nxdb
