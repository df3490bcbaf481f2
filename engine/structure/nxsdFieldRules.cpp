/*
 * Reads a field's default-value rule and its validation rules from a dictionary stream and ties
 * each rule to the field it belongs to. Loading runs from base to derived: the base reader takes
 * the item header and shared flags, then the derived class reads its own part, so the order of
 * reads is the stream format. A rule finds its field by walking up its parents, and raw values are
 * sized by that field's length. The parent must therefore be linked, and the field's length set,
 * before such a rule is loaded.
 */
#include "engine/structure/nxsdFieldRules.h"

#include "engine/errors/nxllException.h"
#include "engine/structure/nxsdFieldDescriptor.h"
#include "engine/structure/nxsdStorageDescriptors.h"

namespace nx::structure {

using nx::errors::EnxBaseDictionaryException;
using F = TnxDescriptorFamily;

// The family argument has to match what the readers ask for: single rules are looked up under
// F::Validation, while the lists that hold them are registered under F::Validations.
NX_DEFINE_DESCRIPTOR_CLASS_NOFACTORY(TnxBaseDefaultValueDescriptor, TnxDictionaryItem, F::DefaultValue)
NX_DEFINE_DESCRIPTOR_CLASS(TnxConstDefaultValueDescriptor, TnxBaseDefaultValueDescriptor, F::DefaultValue)
NX_DEFINE_DESCRIPTOR_CLASS(TnxCurrentDateTimeDefaultValueDescriptor, TnxBaseDefaultValueDescriptor, F::DefaultValue)
NX_DEFINE_DESCRIPTOR_CLASS(TnxCurrentUserDefaultValueDescriptor, TnxBaseDefaultValueDescriptor, F::DefaultValue)
NX_DEFINE_DESCRIPTOR_CLASS(TnxAutoGuidDefaultValueDescriptor, TnxBaseDefaultValueDescriptor, F::DefaultValue)
NX_DEFINE_DESCRIPTOR_CLASS(TnxEmptyDefaultValueDescriptor, TnxBaseDefaultValueDescriptor, F::DefaultValue)
NX_DEFINE_DESCRIPTOR_CLASS_NOFACTORY(TnxBaseFieldValidationDescriptor, TnxDictionaryItem, F::Validation)
NX_DEFINE_DESCRIPTOR_CLASS(TnxMinMaxValidationDescriptor, TnxBaseFieldValidationDescriptor, F::Validation)
NX_DEFINE_DESCRIPTOR_CLASS(TnxNoChangeValidationDescriptor, TnxBaseFieldValidationDescriptor, F::Validation)
NX_DEFINE_DESCRIPTOR_CLASS(TnxSqlCheckValidationDescriptor, TnxBaseFieldValidationDescriptor, F::Validation)
NX_DEFINE_DESCRIPTOR_CLASS_NOFACTORY(TnxBaseValidationsDescriptor, TnxDictionaryItem, F::Validations)
NX_DEFINE_DESCRIPTOR_CLASS(TnxFieldValidationsDescriptor, TnxBaseValidationsDescriptor, F::Validations)
NX_DEFINE_DESCRIPTOR_CLASS(TnxFieldsValidationsDescriptor, TnxBaseValidationsDescriptor, F::Validations)

namespace {
// Starts at the parent, so the item itself is never the result, and stops at the nearest field. A
// null item or a chain without a field gives nullptr, which callers must handle.
const TnxFieldDescriptor* FieldAbove(const TnxDictionaryItem* aItem) {
  for (const TnxDictionaryItem* p = aItem ? aItem->Parent() : nullptr; p; p = p->Parent())
    if (auto* field = dynamic_cast<const TnxFieldDescriptor*>(p)) return field;
  return nullptr;
}

// A negative length is refused before the cast, because -1 as size_t would become a huge read
// size.
size_t FieldLengthFor(const TnxDictionaryItem* aItem) {
  const TnxFieldDescriptor* field = FieldAbove(aItem);
  // A value part without a field to size it cannot be read.
  if (!field || field->Length() < 0) RaiseIncompatibleStream();
  return static_cast<size_t>(field->Length());
}
}  // namespace

// --- default values ----------------------------------------------------------------------------

TnxBaseDefaultValueDescriptor::TnxBaseDefaultValueDescriptor(TnxDictionaryItem* aParent)
    : TnxDictionaryItem(aParent) {}

const TnxFieldDescriptor* TnxBaseDefaultValueDescriptor::Field() const { return FieldAbove(this); }

void TnxBaseDefaultValueDescriptor::LoadFromReader(TnxReader& aReader) {
  ReadItemHeader(aReader);
  // The flag block is optional. Peeking at the next value leaves it in the stream, so ExpectIdent
  // can still consume it, or the derived reader can take it when the block is absent.
  bdvHasBDVD = aReader.NextValue() == tags::kIdent;
  if (bdvHasBDVD) {
    aReader.ExpectIdent("BDVD");
    aReader.ExpectOne();
    bdvApplyOnInsert = aReader.ReadBoolean();
    bdvApplyOnModify = aReader.ReadBoolean();
    bdvOverwriteNonNull = aReader.ReadBoolean();
    bdvApplyAt.aaServer = aReader.ReadBoolean();
    bdvApplyAt.aaClient = aReader.ReadBoolean();
  } else {
    // Without the block the rule applies on insert only and never replaces a non-null value. Every
    // flag is assigned here, so nothing survives from an earlier load.
    bdvApplyOnInsert = true;
    bdvApplyOnModify = false;
    bdvOverwriteNonNull = false;
    bdvApplyAt = TnxApplyAt{};
  }
}

// Rejects a default value on a BLOB field with code 10001 (0x2711). A descriptor with no field
// above it passes, since there is no type to test.
void TnxBaseDefaultValueDescriptor::CheckValid(bool) {
  const TnxFieldDescriptor* field = Field();
  if (field && nxIsBlobFieldType(field->Type()))
    throw EnxBaseDictionaryException(
        0x2711, "\"" + std::string(ClassName()) + "\" is not supported for field type \"" +
                    std::string(nxFieldTypeIdentifier(field->Type())) + "\"");
}

TnxConstDefaultValueDescriptor::TnxConstDefaultValueDescriptor(TnxDictionaryItem* aParent)
    : TnxBaseDefaultValueDescriptor(aParent) {}

void TnxConstDefaultValueDescriptor::LoadFromReader(TnxReader& aReader) {
  TnxBaseDefaultValueDescriptor::LoadFromReader(aReader);
  aReader.ExpectOne();
  // The value is kept as undecoded bytes and carries no length of its own in the stream. For a
  // field of length 4 exactly 4 bytes are taken, so a wrong field length would misplace every
  // later read.
  cdvDefaultValue = aReader.ReadRaw(FieldLengthFor(this));
}

TnxCurrentDateTimeDefaultValueDescriptor::TnxCurrentDateTimeDefaultValueDescriptor(TnxDictionaryItem* aParent)
    : TnxBaseDefaultValueDescriptor(aParent) {}
TnxCurrentUserDefaultValueDescriptor::TnxCurrentUserDefaultValueDescriptor(TnxDictionaryItem* aParent)
    : TnxBaseDefaultValueDescriptor(aParent) {}
TnxAutoGuidDefaultValueDescriptor::TnxAutoGuidDefaultValueDescriptor(TnxDictionaryItem* aParent)
    : TnxBaseDefaultValueDescriptor(aParent) {}
TnxEmptyDefaultValueDescriptor::TnxEmptyDefaultValueDescriptor(TnxDictionaryItem* aParent)
    : TnxBaseDefaultValueDescriptor(aParent) {}

// --- validations -------------------------------------------------------------------------------

TnxBaseFieldValidationDescriptor::TnxBaseFieldValidationDescriptor(TnxDictionaryItem* aParent)
    : TnxDictionaryItem(aParent) {}

const TnxFieldDescriptor* TnxBaseFieldValidationDescriptor::Field() const { return FieldAbove(this); }

void TnxBaseFieldValidationDescriptor::LoadFromReader(TnxReader& aReader) {
  ReadItemHeader(aReader);
  aReader.ExpectOne();
  bvdApplyAt.aaServer = aReader.ReadBoolean();
  bvdApplyAt.aaClient = aReader.ReadBoolean();
}

TnxMinMaxValidationDescriptor::TnxMinMaxValidationDescriptor(TnxDictionaryItem* aParent)
    : TnxBaseFieldValidationDescriptor(aParent) {}

void TnxMinMaxValidationDescriptor::LoadFromReader(TnxReader& aReader) {
  TnxBaseFieldValidationDescriptor::LoadFromReader(aReader);
  aReader.ExpectOne();
  // Both bounds are emptied first, so one whose presence flag is false ends up empty instead of
  // keeping bytes from a previous load.
  mmvdMin.clear();
  mmvdMax.clear();
  // Each bound is a presence flag followed, only if true, by the field's length in bytes. With
  // length 4 and only a maximum, the stream holds false, true, 4 bytes. The field is looked up
  // only for a bound that is present.
  if (aReader.ReadBoolean()) mmvdMin = aReader.ReadRaw(FieldLengthFor(this));
  if (aReader.ReadBoolean()) mmvdMax = aReader.ReadRaw(FieldLengthFor(this));
  mmvdKeyField.reset();
  if (aReader.ReadBoolean()) mmvdKeyField = ReadKeyField(aReader, this, false);
}

TnxNoChangeValidationDescriptor::TnxNoChangeValidationDescriptor(TnxDictionaryItem* aParent)
    : TnxBaseFieldValidationDescriptor(aParent) {}

void TnxNoChangeValidationDescriptor::LoadFromReader(TnxReader& aReader) {
  TnxBaseFieldValidationDescriptor::LoadFromReader(aReader);
  aReader.ExpectOne();
  // Dropped before the flag is read, so a reload without a key field does not keep the old one.
  ncvdKeyField.reset();
  if (aReader.ReadBoolean()) ncvdKeyField = ReadKeyField(aReader, this, false);
}

TnxSqlCheckValidationDescriptor::TnxSqlCheckValidationDescriptor(TnxDictionaryItem* aParent)
    : TnxBaseFieldValidationDescriptor(aParent) {}

void TnxSqlCheckValidationDescriptor::LoadFromReader(TnxReader& aReader) {
  TnxBaseFieldValidationDescriptor::LoadFromReader(aReader);
  aReader.ExpectOne();
  // Two strings in fixed order, constraint first. The constraint is only stored here, not parsed
  // or evaluated.
  scvdConstraint = aReader.ReadString();
  scvdErrorMessage = aReader.ReadString();
}

TnxBaseValidationsDescriptor::TnxBaseValidationsDescriptor(TnxDictionaryItem* aParent)
    : TnxDictionaryItem(aParent) {}

// The list keeps ownership of the returned rule, and the pointer dangles once LoadFromReader
// clears the list. An index outside 0 to count - 1 gives nullptr.
TnxBaseFieldValidationDescriptor* TnxBaseValidationsDescriptor::ValidationDescriptor(int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= ValidationCount()) return nullptr;
  return validations_[static_cast<size_t>(aIndex)].get();
}

void TnxBaseValidationsDescriptor::LoadFromReader(TnxReader& aReader) {
  ReadItemHeader(aReader);
  aReader.ExpectOne();
  int32_t count = aReader.ReadInteger();
  // The old rules go before the new ones are read, so an exception part way leaves just the
  // entries completed so far. A zero or negative count leaves the list empty.
  validations_.clear();
  for (int32_t i = 0; i < count; ++i) {
    const TnxDescriptorClass& cls = ReadClassName(aReader, F::Validation, "ValidationDescriptor");
    std::string name = aReader.ReadString();
    // Class name and rule name precede the body, because the class decides which reader runs.
    // Passing this as parent lets the new rule reach the field above the list while it loads.
    auto v = CreateDescriptor<TnxBaseFieldValidationDescriptor>(cls, this, "ValidationDescriptor");
    v->bvdName = name;
    v->LoadFromReader(aReader);
    validations_.push_back(std::move(v));
  }
}

TnxFieldValidationsDescriptor::TnxFieldValidationsDescriptor(TnxDictionaryItem* aParent)
    : TnxBaseValidationsDescriptor(aParent) {}
TnxFieldsValidationsDescriptor::TnxFieldsValidationsDescriptor(TnxDictionaryItem* aParent)
    : TnxBaseValidationsDescriptor(aParent) {}

}  // namespace nx::structure
