// Field mapping: which data-access field each engine field type becomes (type, class, size and
// attributes), and the creation of a table's fields from its dictionary.
//
//   engine type            field type     field class              size
//   nxtBoolean             ftBoolean      TBooleanField            0
//   nxtChar                ftString       TStringField             1
//   nxtWideChar            ftWideString   TWideStringField         1
//   nxtByte                ftByte         TByteField               0
//   nxtWord16              ftWord         TWordField               0
//   nxtWord32              ftLongWord     TLongWordField           0
//   nxtInt8                ftShortint     TShortintField           0
//   nxtInt16               ftSmallint     TSmallintField           0
//   nxtInt32               ftInteger      TIntegerField            0
//   nxtInt64               ftLargeint     TLargeintField           0
//   nxtAutoInc             ftAutoInc      TUnsignedAutoIncField    0
//   nxtSingle, nxtDouble   ftFloat        TFloatField              0
//   nxtExtended            ftExtended     TExtendedField           0
//   nxtCurrency            ftCurrency     TCurrencyField           0
//   nxtDate                ftDate         TDateField               0
//   nxtTime                ftTime         TTimeField               0
//   nxtDateTime/Interval   ftDateTime     TDateTimeField           0
//   nxtBlob                ftBlob         TBlobField               0
//   nxtBlobMemo            ftMemo         TnxMemoField             0
//   nxtBlobGraphic         ftGraphic      TGraphicField            0
//   nxtBlobWideMemo        ftWideMemo     TWideMemoField           0
//   nxtByteArray           ftBytes        TBytesField              units
//   nxtShortString         ftString       TStringField             units
//   nxtNullString          ftString       TStringField             units
//   nxtWideString          ftWideString   TWideStringField         units
//   nxtRecRev              ftLongWord     TLongWordField           0 (read-only, internal calc)
//   nxtGuid                ftGuid         TGuidField               38
//   nxtBCD                 ftBCD          TBCDField                decimals (precision units)
//   nxtFmtBCD              ftFMTBcd       TFMTBCDField             decimals (precision units)
// Attributes: hidden and read-only for a field without client access, required for a required
// field, read-only for nxtRecRev, fixed-width for a string with decimals above 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/nxdbField.h"
#include "client/nxdbFieldBlob.h"
#include "client/nxdbFieldSettings.h"
#include "engine/errors/nxllException.h"
#include "engine/structure/nxsdDataDictionary.h"
#include "engine/structure/nxsdFieldDescriptor.h"
#include "engine/structure/nxsdFieldsDescriptor.h"

namespace nxdb {

// The data-access type of an engine field type (ftUnknown for a type without a mapping).
TFieldType VclFieldTypeOf(nx::structure::TnxFieldType aType);
// The type's name as written in messages ("ftLargeint").
std::string_view FieldTypeName(TFieldType aType);
// The class created for a field of aType ("TUnsignedAutoIncField" for ftAutoInc, "TnxMemoField"
// for ftMemo, the default class otherwise; "" for ftUnknown).
std::string_view FieldClassName(TFieldType aType);

// The field definition for a field descriptor (type, size, attributes, name and field number =
// descriptor position + 1). Type ftUnknown for an engine type without a mapping.
TnxFieldDef MapEngineDescriptorToVcl(const nx::structure::TnxFieldDescriptor& aField);

// Creates one field per visible field of aFields in field order (fields without client access
// and of unknown type are left out). Every field:
// - borrows aFields, which must stay unchanged and alive as long as the fields (the open
//   table's dictionary);
// - shares aSettings (null: the process's current settings);
// - reads BLOBs through aBlobs (may be null for a table without BLOB fields; a non-null BLOB
//   field then raises EnxDatabaseError 0x2A04 "Operation not applicable." when read);
// - names aDataSet (may be null) in its errors;
// - starts unbound (no record: every field null).
// Move the fields with BindFields when the dataset's current record changes.
std::vector<std::unique_ptr<TnxField>> CreateFields(const nx::structure::TnxFieldsDescriptor& aFields,
                                                    TnxFieldTextSettingsPtr aSettings,
                                                    InxFieldBlobSource* aBlobs,
                                                    const nx::errors::InxNamedComponent* aDataSet);
// The same for the fields of an open table's dictionary.
std::vector<std::unique_ptr<TnxField>> CreateFields(const nx::structure::TnxDataDictionary& aDictionary,
                                                    TnxFieldTextSettingsPtr aSettings,
                                                    InxFieldBlobSource* aBlobs,
                                                    const nx::errors::InxNamedComponent* aDataSet);

// Binds every field to aRecord (aLength bytes; nullptr = no current record). See TnxField::Bind.
void BindFields(const std::vector<std::unique_ptr<TnxField>>& aFields, const uint8_t* aRecord, std::size_t aLength);

}  // namespace nxdb
