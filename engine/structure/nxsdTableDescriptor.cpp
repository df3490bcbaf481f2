/*
 * Builds, loads and checks the tree of parts that describes a table. Construction leaves three
 * empty lists (fields, custom descriptors, nested tables), and LoadFromReader then fills those in
 * place and replaces the optional parts in the fixed order of the stream. CheckTable runs over the
 * finished tree, may add missing auto-increment and BLOB parts, and compares numbers that refer to
 * files or fields with their ranges. ActivateCache hands each field its code page. Nested tables
 * are tables themselves, so loading and checking recurse through TnxTablesDescriptor.
 */
#include "engine/structure/nxsdTableDescriptor.h"

#include "engine/errors/nxllException.h"
#include "engine/structure/nxsdDescriptorRegistry.h"
#include "engine/structure/nxsdFieldRules.h"
#include "engine/structure/nxsdLocaleDescriptor.h"
#include "engine/structure/nxsdReader.h"

namespace nx::structure {

using nx::errors::EnxBaseDictionaryException;
using nx::errors::nxFormat;
using F = TnxDescriptorFamily;

NX_DEFINE_DESCRIPTOR_CLASS(TnxBaseTableDescriptor, TnxLocalizedDictionaryItem, F::Table)
NX_DEFINE_DESCRIPTOR_CLASS(TnxNestedTableDescriptor, TnxBaseTableDescriptor, F::NestedTable)
NX_DEFINE_DESCRIPTOR_CLASS(TnxTablesDescriptor, TnxDictionaryItem, F::Tables)

const TnxDescriptorClass& FieldsDescriptorClass() {
  // A single static object, because ExpectFixedPart compares class information by address; a
  // second instance with the same name would not match.
  static const TnxDescriptorClass info{"TnxFieldsDescriptor", &TnxDictionaryItem::StaticClass(), F::Fields,
                                       nullptr};
  return info;
}

const TnxDescriptorClass& FieldDescriptorClass() {
  static const TnxDescriptorClass info{"TnxFieldDescriptor", &TnxDictionaryItem::StaticClass(), F::Field,
                                       nullptr};
  return info;
}

namespace {
[[noreturn]] void RaiseInvalidFileNumber(int32_t aNumber) {
  throw EnxBaseDictionaryException(0x270F, nxFormat("Invalid file number: %d", aNumber));
}

// A negative aFileCount turns the check off. With a count of 2, file numbers 0 and 1 pass, while 2
// and -1 raise.
void CheckFileNumber(int32_t aNumber, int32_t aFileCount) {
  if (aFileCount >= 0 && (aNumber < 0 || aNumber >= aFileCount)) RaiseInvalidFileNumber(aNumber);
}

// Reads "Ident X; Boolean that must be True; class name that must be aExpected".
void ExpectFixedPart(TnxReader& aReader, const char* aIdent, TnxDescriptorFamily aFamily,
                     const TnxDescriptorClass& aExpected) {
  aReader.ExpectIdent(aIdent);
  if (!aReader.ReadBoolean()) RaiseIncompatibleStream();
  const TnxDescriptorClass& cls = ReadClassName(aReader, aFamily, aIdent);
  // The part already exists as an object of a fixed class, so the stream cannot choose another
  // one: even a different class of the same family is refused.
  if (&cls != &aExpected) RaiseIncompatibleStream();
}
}  // namespace

// Uses the same reset as a later clear, so the three permanent lists exist before a method
// dereferences them.
TnxBaseTableDescriptor::TnxBaseTableDescriptor(TnxDictionaryItem* aParent) : TnxLocalizedDictionaryItem(aParent) {
  ClearTable();
}

// Defined outside the class because the header only forward declares TnxTablesDescriptor at that
// point, and unique_ptr needs the complete type to delete it.
TnxBaseTableDescriptor::~TnxBaseTableDescriptor() = default;

void TnxBaseTableDescriptor::ClearTable() {
  // Comes before the resets, so that a refusal leaves the parts as they were.
  CheckReadOnly();
  tdTablesDescriptor.reset();
  tdCustomDescsDescriptor.reset();
  tdAutoIncDescriptor.reset();
  tdIndicesDescriptor.reset();
  tdRecordDescriptor.reset();
  tdBlobDescriptor.reset();
  tdFieldsDescriptor.reset();
  ldiLocaleDescriptor.reset();
  tdConstraints.clear();
  diCustomStrings.clear();
  diConstraintName.clear();
  // These three are recreated at once because loading, checking and name lookup use them without a
  // null test. The other parts stay null until they are created or read.
  tdFieldsDescriptor = std::make_unique<TnxFieldsDescriptor>(this);
  tdCustomDescsDescriptor = std::make_unique<TnxCustomDescsDescriptor>(this);
  tdTablesDescriptor = std::make_unique<TnxTablesDescriptor>(this);
}

void TnxBaseTableDescriptor::RemoveIndicesDescriptor() {
  CheckReadOnly();
  tdIndicesDescriptor.reset();
}

int32_t TnxBaseTableDescriptor::GetFieldFromName(const std::string& aName) const {
  return tdFieldsDescriptor->GetFieldFromName(aName);
}

int32_t TnxBaseTableDescriptor::GetIndexFromName(const std::string& aName) const {
  return tdIndicesDescriptor ? tdIndicesDescriptor->GetIndexFromName(aName) : -1;
}

// The parts carry no lengths to skip by, so each read must consume exactly its own part before the
// next identifier is expected. An error partway is not rolled back: parts already read stay in the
// table and later ones keep their earlier content.
void TnxBaseTableDescriptor::LoadFromReader(TnxReader& aReader) {
  ReadItemHeader(aReader);
  aReader.ExpectOne();
  aReader.ExpectIdent("LocaleDescriptor");
  ReadLocalePart(aReader);
  aReader.ExpectIdent("RecordDescriptor");
  // Emptied before reading, so a failing read leaves no record part instead of the previous one.
  // The BLOB, index and auto-increment parts follow the same pattern.
  tdRecordDescriptor.reset();
  tdRecordDescriptor = ReadOptionalPart<TnxBaseRecordDescriptor>(aReader, this, F::Record, "RecordDescriptor");
  aReader.ExpectIdent("BlobDescriptor");
  tdBlobDescriptor.reset();
  tdBlobDescriptor = ReadOptionalPart<TnxBaseBlobDescriptor>(aReader, this, F::Blob, "BlobDescriptor");
  ExpectFixedPart(aReader, "FieldsDescriptor", F::Fields, FieldsDescriptorClass());
  ReadFieldsBody(aReader);
  aReader.ExpectIdent("IndicesDescriptor");
  tdIndicesDescriptor.reset();
  tdIndicesDescriptor =
      ReadOptionalPart<TnxMainIndicesDescriptor>(aReader, this, F::Indices, "IndicesDescriptor");
  aReader.ExpectIdent("AutoIncDescriptor");
  tdAutoIncDescriptor.reset();
  tdAutoIncDescriptor =
      ReadOptionalPart<TnxBaseAutoIncDescriptor>(aReader, this, F::AutoInc, "AutoIncDescriptor");
  // Unlike the optional parts, this list is loaded into the existing object, so pointers to the
  // descriptor itself stay valid across a load.
  ExpectFixedPart(aReader, "CustomDescsDescriptor", F::CustomList, TnxCustomDescsDescriptor::StaticClass());
  tdCustomDescsDescriptor->LoadFromReader(aReader);
  ExpectFixedPart(aReader, "TablesDescriptor", F::Tables, TnxTablesDescriptor::StaticClass());
  tdTablesDescriptor->LoadFromReader(aReader);
}

void TnxBaseTableDescriptor::ReadFieldsBody(TnxReader& aReader) {
  TnxFieldsDescriptor& fields = *tdFieldsDescriptor;
  fields.ReadItemHeader(aReader);
  // Decides how far the body reaches: below 2 it ends after the two record lengths, from 2 on an
  // optional validations part follows.
  int32_t version = aReader.ReadInteger();
  ReadFieldList(aReader, aReader.ReadInteger());
  fields.SetLogRecLen(aReader.ReadInteger());
  fields.SetLogRecLenAlign(aReader.ReadInteger());
  // Done for every version, so that a version 1 body does not keep validations from an earlier
  // load.
  fields.SetValidations(nullptr);
  if (version >= 2)
    fields.SetValidations(
        ReadOptionalPart<TnxBaseValidationsDescriptor>(aReader, &fields, F::Validations, "ValidationsDescriptor"));
}

void TnxBaseTableDescriptor::ReadFieldList(TnxReader& aReader, int32_t aCount) {
  TnxFieldsDescriptor& fields = *tdFieldsDescriptor;
  // Earlier fields go first, so the numbers given below start at 0 in an empty list. A count of
  // zero or less leaves the list empty.
  fields.ClearFields();
  // The version comes from a virtual call, so a nested table passes on its own answer here.
  fields.SetDictionaryVersion(GetDictionaryVersion());
  for (int32_t i = 0; i < aCount; ++i) {
    // The returned class is not used, since AddField creates the object, but the call has to stay:
    // it takes the class name off the stream ahead of the field's name.
    ReadClassName(aReader, F::Field, "FieldDescriptor");
    std::string name = aReader.ReadString();
    std::string desc = aReader.ReadString();
    std::string typeName = aReader.ReadString();
    int32_t units = aReader.ReadInteger();
    int32_t decimals = aReader.ReadInteger();
    bool required = aReader.ReadBoolean();
    TnxFieldType type;
    // A type identifier that names no field type cannot be decoded later: refuse it here.
    if (!nxFieldTypeFromIdentifier(typeName, type)) RaiseIncompatibleStream();
    TnxFieldDescriptor* field = fields.AddField(name, desc, type, units, decimals, required);
    // The field number is the position in the stream. CheckTable relies on this numbering when it
    // tests key fields against 0 to FieldCount() - 1.
    field->SetNumber(i);
    ReadFieldBody(aReader, *field);
  }
}

void TnxBaseTableDescriptor::ReadFieldBody(TnxReader& aReader, TnxFieldDescriptor& aField) {
  aField.ReadItemHeader(aReader);
  // Later versions only append: version 1 ends after the client access flag, 2 adds a locale, 3
  // adds validations after it.
  int32_t version = aReader.ReadVersion(1, 3);
  aField.SetOffset(aReader.ReadInteger());
  aField.SetLength(aReader.ReadInteger());
  aField.SetDefaultValue(nullptr);
  aField.SetDefaultValue(ReadOptionalPart<TnxBaseDefaultValueDescriptor>(aReader, &aField, F::DefaultValue,
                                                                         "DefaultValueDescriptor"));
  aField.SetNoClientAccess(aReader.ReadBoolean());
  if (version >= 2) {
    // The old locale is dropped even if the stream brings none; otherwise ActivateCache would go
    // on using its code page in place of the table's.
    if (auto* old = aField.FindPart(TnxLocaleDescriptor::StaticClass())) aField.DropPart(old);
    if (auto locale = ReadLocalePartOf(aReader, &aField)) aField.OwnPart(std::move(locale));
  }
  // Outside the version test, so that fields of versions 1 and 2 end up without validations.
  aField.SetValidations(nullptr);
  if (version >= 3)
    aField.SetValidations(ReadOptionalPart<TnxBaseValidationsDescriptor>(aReader, &aField, F::Validations,
                                                                         "ValidationsDescriptor"));
}

// Not a pure check: it can add parts to the table. The fields are checked first, since the parts
// that are added and the limits for key fields depend on them.
void TnxBaseTableDescriptor::CheckTable(bool aForBuild, int32_t aFileCount) {
  TnxFieldsDescriptor& fields = *tdFieldsDescriptor;
  fields.CheckValid(aForBuild);
  // A field that needs an auto-increment or BLOB part gets a default one if the table has none.
  // This precedes the file number tests, so the new parts are tested too.
  if (fields.HasAutoIncField() && !tdAutoIncDescriptor)
    tdAutoIncDescriptor = std::make_unique<TnxBaseAutoIncDescriptor>(this);
  if (fields.HasBlobFields() && !tdBlobDescriptor) tdBlobDescriptor = std::make_unique<TnxHeapBlobDescriptor>(this);
  if (tdRecordDescriptor) {
    CheckFileNumber(tdRecordDescriptor->brdFileNumber, aFileCount);
    tdRecordDescriptor->CheckValid(aForBuild);
  }
  if (tdBlobDescriptor) {
    CheckFileNumber(tdBlobDescriptor->bbdFileNumber, aFileCount);
    tdBlobDescriptor->CheckValid(aForBuild);
  }
  if (tdAutoIncDescriptor) CheckFileNumber(tdAutoIncDescriptor->baidFileNumber, aFileCount);
  if (tdIndicesDescriptor) {
    // The file numbers of all indices are tested before the indices check themselves, so a bad
    // file number is reported ahead of other index errors.
    for (int32_t i = 0; i < tdIndicesDescriptor->IndexCount(); ++i)
      CheckFileNumber(tdIndicesDescriptor->IndexDescriptor(i)->idFileNumber, aFileCount);
    tdIndicesDescriptor->CheckValid(aForBuild);
    // Only composite keys list field numbers here; indices with another kind of key are passed
    // over. In a table of 5 fields a key may name fields 0 to 4, and 5 raises.
    for (int32_t i = 0; i < tdIndicesDescriptor->IndexCount(); ++i)
      if (auto* key = tdIndicesDescriptor->IndexDescriptor(i)->KeyAs<TnxCompKeyDescriptor>())
        for (const auto& kf : key->ckdKeyFields)
          if (kf->kfdFieldNumber < 0 || kf->kfdFieldNumber >= fields.FieldCount())
            throw EnxBaseDictionaryException(0x270F, nxFormat("Invalid field number: %d", kf->kfdFieldNumber));
  }
  // The class name in the call matters: a plain CheckValid would reach this class's override,
  // which calls CheckTable again without end.
  TnxLocalizedDictionaryItem::CheckValid(aForBuild);
  for (int32_t i = 0; i < fields.FieldCount(); ++i)
    if (TnxDictionaryItem* def = fields.FieldDescriptor(i)->DefaultValue()) def->CheckValid(aForBuild);
  for (int32_t i = 0; i < fields.FieldCount(); ++i)
    if (auto* locale = fields.FieldDescriptor(i)->FindPart(TnxLocaleDescriptor::StaticClass()))
      locale->CheckValid(aForBuild);
  tdCustomDescsDescriptor->CheckValid(aForBuild);
  // Nested tables are reached through CheckValid and so run with a file count of -1: their file
  // numbers are not compared with aFileCount.
  tdTablesDescriptor->CheckValid(aForBuild);
}

void TnxBaseTableDescriptor::CheckValid(bool aForBuild) { CheckTable(aForBuild, -1); }

// Tries the table itself, then its direct parts in array order, then the base class. The first
// match wins, and null parts are skipped. aFrom is left out so that a part which asks is not given
// itself as the answer.
bool TnxBaseTableDescriptor::FindRelatedDescriptorOfType(const TnxDescriptorClass& aType,
                                                         const TnxDictionaryItem*& aDescriptor,
                                                         const TnxDictionaryItem* aFrom) const {
  if (IsA(aType)) {
    aDescriptor = this;
    return true;
  }
  const TnxDictionaryItem* parts[] = {tdTablesDescriptor.get(), tdCustomDescsDescriptor.get(),
                                      tdFieldsDescriptor.get(), tdIndicesDescriptor.get(),
                                      tdBlobDescriptor.get(),   tdRecordDescriptor.get(),
                                      tdAutoIncDescriptor.get()};
  for (const TnxDictionaryItem* part : parts)
    if (part && part != aFrom && part->IsA(aType)) {
      aDescriptor = part;
      return true;
    }
  return TnxLocalizedDictionaryItem::FindRelatedDescriptorOfType(aType, aDescriptor, aFrom);
}

void TnxBaseTableDescriptor::ActivateCache() {
  // Fields take the storage code page of their own locale, else the table's.
  TnxLocalizedDictionaryItem::ActivateCache();
  uint32_t tableCodePage = GetStorageCodePage();
  TnxFieldsDescriptor& fields = *tdFieldsDescriptor;
  for (int32_t i = 0; i < fields.FieldCount(); ++i) {
    TnxFieldDescriptor* field = fields.FieldDescriptor(i);
    // The cast holds because FindPart was asked for exactly this class; null means the field has
    // no locale of its own.
    auto* locale = static_cast<TnxLocaleDescriptor*>(field->FindPart(TnxLocaleDescriptor::StaticClass()));
    field->SetStorageCodePage(locale ? locale->GetStorageCodePage() : tableCodePage);
  }
  // Comes last, so that every field has its code page when the fields activate their cache.
  fields.ActivateCache();
}

// --- nested tables -----------------------------------------------------------------------------

TnxNestedTableDescriptor::TnxNestedTableDescriptor(TnxDictionaryItem* aParent) : TnxBaseTableDescriptor(aParent) {}

// Names the root implementation directly, past any override in the classes between. ReadFieldList
// gives the result to the nested table's field list.
int32_t TnxNestedTableDescriptor::GetDictionaryVersion() const { return TnxDictionaryItem::GetDictionaryVersion(); }

TnxTablesDescriptor::TnxTablesDescriptor(TnxDictionaryItem* aParent) : TnxDictionaryItem(aParent) {}
TnxTablesDescriptor::~TnxTablesDescriptor() = default;

TnxNestedTableDescriptor* TnxTablesDescriptor::TableDescriptor(int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= TableCount()) return nullptr;
  return tables_[static_cast<size_t>(aIndex)].get();
}

// The returned pointer is owned by the list. It survives further additions, since the vector moves
// only the unique_ptrs, and ends when the list is cleared or loaded again.
TnxNestedTableDescriptor* TnxTablesDescriptor::AddTable(const std::string& aName) {
  CheckReadOnly();
  auto t = std::make_unique<TnxNestedTableDescriptor>(this);
  t->ntdName = aName;
  tables_.push_back(std::move(t));
  return tables_.back().get();
}

void TnxTablesDescriptor::LoadFromReader(TnxReader& aReader) {
  ReadItemHeader(aReader);
  aReader.ExpectOne();
  int32_t count = aReader.ReadInteger();
  tables_.clear();
  for (int32_t i = 0; i < count; ++i) {
    // Lives for one pass of the loop and so covers the recursion: the nested table reads a tables
    // list of its own, to a depth that the stream decides.
    TnxReader::TNesting nesting(aReader);
    const TnxDescriptorClass& cls = ReadClassName(aReader, F::NestedTable, "TableDescriptor");
    std::string name = aReader.ReadString();
    // Created from the class that was read, so the stream may choose a class here, unlike the
    // fixed parts of a table.
    auto t = CreateDescriptor<TnxNestedTableDescriptor>(cls, this, "TableDescriptor");
    t->ntdName = name;
    t->LoadFromReader(aReader);
    // Added only after its body has loaded, so a failing read leaves the complete tables before it
    // and no half-read one.
    tables_.push_back(std::move(t));
  }
}

void TnxTablesDescriptor::CheckValid(bool aForBuild) {
  for (auto& t : tables_) t->CheckValid(aForBuild);
}

}  // namespace nx::structure
