/*
 * Turns the field descriptors of a table's dictionary into the data-access fields that a dataset
 * offers. One descriptor at a time is mapped to a definition, definitions without a usable type or
 * client access are dropped, and the others become TnxField objects in dictionary order. New
 * fields hold no record and read as null until BindFields points them at a buffer, which has to be
 * repeated whenever that buffer moves. Type and class names come from a single constant table.
 */
#include "client/nxdbFieldMapping.h"

#include <utility>

namespace nxdb {

using namespace nx::structure;

namespace {

// Size of a GUID field's text: braces, 32 digits and 4 hyphens.
constexpr int32_t kGuidSize = 38;

// The views refer to string literals, so the names handed out stay valid for the whole run.
struct TypeNames {
  TFieldType type;
  std::string_view name;
  std::string_view className;
};

// The ftUnknown row must stay first because NamesOf falls back to it; the others may stand in any
// order, since the search compares types.
constexpr TypeNames kTypeNames[] = {
    {TFieldType::ftUnknown, "ftUnknown", ""},
    {TFieldType::ftString, "ftString", "TStringField"},
    {TFieldType::ftSmallint, "ftSmallint", "TSmallintField"},
    {TFieldType::ftInteger, "ftInteger", "TIntegerField"},
    {TFieldType::ftWord, "ftWord", "TWordField"},
    {TFieldType::ftBoolean, "ftBoolean", "TBooleanField"},
    {TFieldType::ftFloat, "ftFloat", "TFloatField"},
    {TFieldType::ftCurrency, "ftCurrency", "TCurrencyField"},
    {TFieldType::ftBCD, "ftBCD", "TBCDField"},
    {TFieldType::ftDate, "ftDate", "TDateField"},
    {TFieldType::ftTime, "ftTime", "TTimeField"},
    {TFieldType::ftDateTime, "ftDateTime", "TDateTimeField"},
    {TFieldType::ftBytes, "ftBytes", "TBytesField"},
    {TFieldType::ftAutoInc, "ftAutoInc", "TUnsignedAutoIncField"},
    {TFieldType::ftBlob, "ftBlob", "TBlobField"},
    {TFieldType::ftMemo, "ftMemo", "TnxMemoField"},
    {TFieldType::ftGraphic, "ftGraphic", "TGraphicField"},
    {TFieldType::ftWideString, "ftWideString", "TWideStringField"},
    {TFieldType::ftLargeint, "ftLargeint", "TLargeintField"},
    {TFieldType::ftGuid, "ftGuid", "TGuidField"},
    {TFieldType::ftFMTBcd, "ftFMTBcd", "TFMTBCDField"},
    {TFieldType::ftWideMemo, "ftWideMemo", "TWideMemoField"},
    {TFieldType::ftLongWord, "ftLongWord", "TLongWordField"},
    {TFieldType::ftShortint, "ftShortint", "TShortintField"},
    {TFieldType::ftByte, "ftByte", "TByteField"},
    {TFieldType::ftExtended, "ftExtended", "TExtendedField"},
};

const TypeNames& NamesOf(TFieldType aType) {
  for (const auto& entry : kTypeNames)
    if (entry.type == aType) return entry;
  return kTypeNames[0];
}

}  // namespace

// Several engine types share a result, such as Single and Double in ftFloat, so the engine type
// cannot be recovered from it; TnxField::EngineType still tells them apart.
TFieldType VclFieldTypeOf(TnxFieldType aType) {
  switch (aType) {
    case nxtBoolean: return TFieldType::ftBoolean;
    case nxtChar: return TFieldType::ftString;
    case nxtWideChar: return TFieldType::ftWideString;
    case nxtByte: return TFieldType::ftByte;
    case nxtWord16: return TFieldType::ftWord;
    case nxtWord32: return TFieldType::ftLongWord;
    case nxtInt8: return TFieldType::ftShortint;
    case nxtInt16: return TFieldType::ftSmallint;
    case nxtInt32: return TFieldType::ftInteger;
    case nxtInt64: return TFieldType::ftLargeint;
    case nxtAutoInc: return TFieldType::ftAutoInc;
    case nxtSingle: return TFieldType::ftFloat;
    case nxtDouble: return TFieldType::ftFloat;
    case nxtExtended: return TFieldType::ftExtended;
    case nxtCurrency: return TFieldType::ftCurrency;
    case nxtDate: return TFieldType::ftDate;
    case nxtTime: return TFieldType::ftTime;
    case nxtDateTime: return TFieldType::ftDateTime;
    case nxtInterval: return TFieldType::ftDateTime;
    case nxtBlob: return TFieldType::ftBlob;
    case nxtBlobMemo: return TFieldType::ftMemo;
    case nxtBlobGraphic: return TFieldType::ftGraphic;
    case nxtByteArray: return TFieldType::ftBytes;
    case nxtShortString: return TFieldType::ftString;
    case nxtNullString: return TFieldType::ftString;
    case nxtWideString: return TFieldType::ftWideString;
    // Looks like a Word32 field from here on; only the ReadOnly and InternalCalc flags set in
    // MapEngineDescriptorToVcl mark it as a record revision.
    case nxtRecRev: return TFieldType::ftLongWord;
    case nxtGuid: return TFieldType::ftGuid;
    case nxtBCD: return TFieldType::ftBCD;
    case nxtBlobWideMemo: return TFieldType::ftWideMemo;
    case nxtFmtBCD: return TFieldType::ftFMTBcd;
  }
  // Reached by a value that no case names; CreateFields then leaves the field out.
  return TFieldType::ftUnknown;
}

std::string_view FieldTypeName(TFieldType aType) { return NamesOf(aType).name; }

std::string_view FieldClassName(TFieldType aType) { return NamesOf(aType).className; }

TnxFieldDef MapEngineDescriptorToVcl(const TnxFieldDescriptor& aField) {
  TnxFieldDef def;
  def.Name = aField.Name();
  def.FieldNo = aField.Number() + 1;
  def.DataType = VclFieldTypeOf(aField.Type());
  switch (aField.Type()) {
    case nxtChar:
    case nxtWideChar:
      def.Size = 1;
      break;
    case nxtByteArray:
    case nxtShortString:
    case nxtNullString:
    case nxtWideString:
      def.Size = aField.Units();
      break;
    case nxtGuid:
      def.Size = kGuidSize;
      break;
    case nxtBCD:
    case nxtFmtBCD:
      // Size carries the decimals here, not a length: 10 units with 2 decimals give Precision 10
      // and Size 2.
      def.Precision = aField.Units();
      def.Size = aField.DecPl();
      break;
    default:
      break;
  }
  def.Hidden = aField.NoClientAccess();
  def.Required = aField.Required();
  def.ReadOnly = aField.NoClientAccess() || aField.Type() == nxtRecRev;
  def.InternalCalc = aField.Type() == nxtRecRev;
  // For strings the decimals act as a padding flag instead of a scale, hence the type test before
  // the count is looked at.
  def.FixedChar = nxStringFieldTypes.Contains(aField.Type()) && aField.DecPl() > 0;
  return def;
}

std::vector<std::unique_ptr<TnxField>> CreateFields(const TnxFieldsDescriptor& aFields,
                                                    TnxFieldTextSettingsPtr aSettings,
                                                    InxFieldBlobSource* aBlobs,
                                                    const nx::errors::InxNamedComponent* aDataSet) {
  // Resolved once before the loop so that all fields of the table share the same settings.
  if (!aSettings) aSettings = CurrentFieldTextSettings();
  std::vector<std::unique_ptr<TnxField>> fields;
  for (int32_t i = 0; i < aFields.FieldCount(); ++i) {
    const TnxFieldDescriptor& descriptor = *aFields.FieldDescriptor(i);
    TnxFieldDef def = MapEngineDescriptorToVcl(descriptor);
    // The definition's number is the position, whatever the descriptor says.
    def.FieldNo = i + 1;
    // Skipping leaves gaps, so an index into the result is not a dictionary position: with the
    // second of three fields hidden, the result holds FieldNo 1 and 3 at indexes 0 and 1.
    if (def.DataType == TFieldType::ftUnknown || def.Hidden) continue;
    // Passes the dictionary position i, which null flags and BLOB reads depend on. The settings
    // pointer is copied, not moved, as later rounds need it.
    fields.push_back(std::make_unique<TnxField>(aFields, i, std::move(def), aSettings, aBlobs, aDataSet));
  }
  return fields;
}

std::vector<std::unique_ptr<TnxField>> CreateFields(const TnxDataDictionary& aDictionary,
                                                    TnxFieldTextSettingsPtr aSettings,
                                                    InxFieldBlobSource* aBlobs,
                                                    const nx::errors::InxNamedComponent* aDataSet) {
  // The fields keep referring to this layout, so the dictionary must stay alive and unchanged as
  // long as they exist.
  return CreateFields(aDictionary.Fields(), std::move(aSettings), aBlobs, aDataSet);
}

void BindFields(const std::vector<std::unique_ptr<TnxField>>& aFields, const uint8_t* aRecord, std::size_t aLength) {
  // A null record unbinds the fields. A buffer that is too short makes Bind throw, which ends the
  // loop and leaves the remaining fields on their former buffer.
  for (const auto& field : aFields) field->Bind(aRecord, aLength);
}

}  // namespace nxdb
