/*
 * Keeps a table's fields in record order, derives or checks their offsets, and reads and writes
 * field values in raw record buffers. Layout comes either from UpdateSetupAndOffsets or from
 * stored lengths that CheckValid compares with the fields. The buffer accessors then rely on each
 * field's offset and length and on the null bitmap at fsdLogRecLenAlign. ActivateCache freezes the
 * record length and builds hash chains through the fields themselves, so fields and layout must be
 * settled before it runs.
 */
#include "engine/structure/nxsdFieldsDescriptor.h"

#include <unordered_set>

namespace nx::structure {

using nx::errors::nxFormat;

namespace {

// Largest field area a record may have: keeps every length of the layout within 32 bits.
constexpr int64_t kMaxLogRecLen = 0x3FFFFFFF;

// Adding 3 and masking the low two bits works because the alignment is a power of two: 13 becomes
// 16, while 12 stays 12.
int32_t RoundUp4(int32_t aValue) { return (aValue + (nxRecordAlignment - 1)) & ~(nxRecordAlignment - 1); }

// Rounds up to whole words: 32 fields need one word, 33 need two, and none need zero.
int32_t BitmapWords(int32_t aFieldCount) { return (aFieldCount + 31) / 32; }

}  // namespace

TnxFieldsDescriptor::TnxFieldsDescriptor(TnxDictionaryItem* aParent) : TnxDictionaryItem(aParent) {}

TnxFieldsDescriptor::~TnxFieldsDescriptor() = default;

TnxFieldDescriptor* TnxFieldsDescriptor::AddField(std::string_view aName, std::string_view aDesc, TnxFieldType aType,
                                                  int32_t aUnits, int32_t aDecPl, bool aRequired) {
  return AddField(std::make_unique<TnxFieldDescriptor>(this, aName, aDesc, aType, aUnits, aDecPl, aRequired));
}

TnxFieldDescriptor* TnxFieldsDescriptor::AddField(std::unique_ptr<TnxFieldDescriptor> aField) {
  // Taken before the push, so the count equals the index the field is about to get.
  aField->fdNumber = FieldCount();
  fields_.push_back(std::move(aField));
  return fields_.back().get();
}

void TnxFieldsDescriptor::ClearFields() {
  // The buckets and chains hold raw pointers to the fields, so they are dropped while the fields
  // still exist.
  DeactivateCache();
  fields_.clear();
}

void TnxFieldsDescriptor::SetValidations(std::unique_ptr<TnxDictionaryItem> aValidations) {
  fsdValidations = std::move(aValidations);
}

void TnxFieldsDescriptor::UpdateSetupAndOffsets() {
  int32_t offset = 0;
  for (auto& field : fields_) {
    field->fdOffset = offset;
    // The length is read after this call, so a length it changes is counted in the next offset.
    // Lengths 1, 4 and 2 give offsets 0, 1 and 5, a sum of 7 and an aligned length of 8.
    field->UpdateSetup();
    offset += field->fdLength;
  }
  fsdLogRecLen = offset;
  UpdateLogRecLenAlign();
}

void TnxFieldsDescriptor::UpdateLogRecLenAlign() { fsdLogRecLenAlign = RoundUp4(fsdLogRecLen); }

int32_t TnxFieldsDescriptor::ComputeRecordLength() const {
  // Version 1 derives the aligned length here, and later versions use the stored one. With 40
  // fields in 101 bytes aligned to 104, the record takes 104 + 4 * 2 = 112 bytes.
  int32_t base = fsdDictionaryVersion == nxLegacyDictionaryVersion ? RoundUp4(fsdLogRecLen) : fsdLogRecLenAlign;
  return base + nxNullBitmapWordSize * BitmapWords(FieldCount());
}

void TnxFieldsDescriptor::ActivateCache() {
  // Computed before the base call, because GetRecordLength returns this value as soon as
  // diCacheActive is set.
  fsdCachedGetRecordLength = ComputeRecordLength();
  const size_t count = fields_.size();
  fsdFieldHashList.assign(count, nullptr);
  for (auto& field : fields_) {
    // There is one bucket per field. With no fields the loop body never runs, so the modulo never
    // sees a zero count. Each field is put at the head of its bucket's chain.
    size_t bucket = nxNameHash(field->fdNameLowerCase) % count;
    field->fdSameHashNext = fsdFieldHashList[bucket];
    fsdFieldHashList[bucket] = field.get();
  }
  TnxDictionaryItem::ActivateCache();
}

void TnxFieldsDescriptor::DeactivateCache() {
  // The base call comes first so that lookups leave the hash path before the buckets are cleared.
  TnxDictionaryItem::DeactivateCache();
  fsdFieldHashList.clear();
  for (auto& field : fields_) field->fdSameHashNext = nullptr;
}

void TnxFieldsDescriptor::CheckIndex(int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= FieldCount())
    throw EnxFieldsDescriptorException(0x270F, nxFormat("Index out of bounds: %d", aIndex));
}

TnxFieldDescriptor* TnxFieldsDescriptor::FieldDescriptor(int32_t aIndex) const {
  CheckIndex(aIndex);
  return fields_[size_t(aIndex)].get();
}

void TnxFieldsDescriptor::InitRecord(uint8_t* aData) const {
  if (!aData || fields_.empty()) return;
  // The whole record is zeroed first, then the flag bytes are set. With 10 fields, two bitmap
  // bytes become 0xFF and the other two bytes of the word stay zero.
  std::memset(aData, 0, size_t(GetRecordLength()));
  std::memset(aData + fsdLogRecLenAlign, 0xFF, size_t(NullFlagBytes()));
}

bool TnxFieldsDescriptor::IsRecordFieldNull(int32_t aField, const uint8_t* aData) const {
  // The index is checked before the buffer, so a bad index raises even when aData is missing.
  CheckIndex(aField);
  return !aData || IsRecordFieldNullFast(aField, aData);
}

void TnxFieldsDescriptor::GetRecordField(int32_t aField, const uint8_t* aData, uint8_t* aValue, bool& aIsNull) const {
  aIsNull = IsRecordFieldNull(aField, aData);
  // For a null field aValue is left untouched, so callers must look at aIsNull before using it.
  if (!aIsNull && aValue) {
    const TnxFieldDescriptor& f = *fields_[size_t(aField)];
    std::memcpy(aValue, aData + f.fdOffset, size_t(f.fdLength));
  }
}

void TnxFieldsDescriptor::SetRecordField(int32_t aField, uint8_t* aData, const uint8_t* aValue) const {
  CheckIndex(aField);
  if (!aValue) {
    SetRecordFieldNull(aField, aData, true);
    return;
  }
  const TnxFieldDescriptor& f = *fields_[size_t(aField)];
  ClearBit(aData, aField);
  // memmove allows aValue to point into the same record buffer. The source must supply fdLength
  // bytes.
  std::memmove(aData + f.fdOffset, aValue, size_t(f.fdLength));
}

void TnxFieldsDescriptor::SetRecordFieldNull(int32_t aField, uint8_t* aData, bool aIsNull) const {
  CheckIndex(aField);
  // Setting null also wipes the old value. Clearing the flag restores nothing, so a field that was
  // nulled this way then reads as zero bytes.
  if (aIsNull) {
    const TnxFieldDescriptor& f = *fields_[size_t(aField)];
    SetBit(aData, aField);
    std::memset(aData + f.fdOffset, 0, size_t(f.fdLength));
  } else {
    ClearBit(aData, aField);
  }
}

bool TnxFieldsDescriptor::GetRecordFieldForFilter(int32_t aField, const uint8_t* aData, const uint8_t*& aValue,
                                                  int32_t& aSize, TnxFieldType& aType) const {
  if (aField < 0 || aField >= FieldCount()) return false;
  const TnxFieldDescriptor& f = *fields_[size_t(aField)];
  aType = f.fdType;
  aSize = f.fdLength;
  // A null field still counts as success: type and size are filled in and only the pointer is
  // nullptr.
  aValue = (!aData || IsRecordFieldNullFast(aField, aData)) ? nullptr : aData + f.fdOffset;
  return true;
}

const uint8_t* TnxFieldsDescriptor::GetRecordFieldForFilter(int32_t aField, const uint8_t* aData) const {
  if (aField < 0 || aField >= FieldCount() || !aData || IsRecordFieldNullFast(aField, aData)) return nullptr;
  return aData + fields_[size_t(aField)]->fdOffset;
}

TnxVariant TnxFieldsDescriptor::fsdGetFieldByIndexAsVariant(const uint8_t* aRecordBuffer, int32_t aIndex) const {
  if (IsRecordFieldNull(aIndex, aRecordBuffer)) return TnxVariant::Null();
  const TnxFieldDescriptor& f = *fields_[size_t(aIndex)];
  return f.fdGetBufferAsVariant(aRecordBuffer + f.fdOffset);
}

TnxVariant TnxFieldsDescriptor::fsdGetFieldByNameAsVariant(const uint8_t* aRecordBuffer, std::string_view aName) const {
  // An unknown name becomes index -1, which the index check in IsRecordFieldNull rejects with an
  // exception.
  return fsdGetFieldByIndexAsVariant(aRecordBuffer, GetFieldFromName(aName));
}

void TnxFieldsDescriptor::fsdSetFieldByIndexAsVariant(uint8_t* aRecordBuffer, int32_t aIndex,
                                                      const TnxVariant& aValue) const {
  CheckIndex(aIndex);
  // A missing buffer is ignored silently, but only after the index has been checked.
  if (!aRecordBuffer) return;
  if (aValue.IsNull()) {
    SetRecordFieldNull(aIndex, aRecordBuffer, true);
    return;
  }
  const TnxFieldDescriptor& f = *fields_[size_t(aIndex)];
  // Encoding comes before the flag is cleared, so if it throws, the field's null state is
  // unchanged.
  f.fdSetBufferAsVariant(aRecordBuffer + f.fdOffset, aValue);
  ClearBit(aRecordBuffer, aIndex);
}

void TnxFieldsDescriptor::fsdSetFieldByNameAsVariant(uint8_t* aRecordBuffer, std::string_view aName,
                                                     const TnxVariant& aValue) const {
  fsdSetFieldByIndexAsVariant(aRecordBuffer, GetFieldFromName(aName), aValue);
}

int32_t TnxFieldsDescriptor::GetFieldFromName(std::string_view aName) const {
  return GetFieldFromNameFast(nxLowerCaseName(aName));
}

int32_t TnxFieldsDescriptor::GetFieldFromNameFast(std::string_view aLowerCaseName) const {
  // The hash path needs an active cache and at least one bucket, which also keeps the modulo from
  // dividing by zero. Otherwise the names are scanned in field order.
  if (diCacheActive && !fsdFieldHashList.empty()) {
    for (TnxFieldDescriptor* f = fsdFieldHashList[nxNameHash(aLowerCaseName) % fsdFieldHashList.size()]; f;
         f = f->fdSameHashNext)
      if (f->fdNameLowerCase == aLowerCaseName) return f->fdNumber;
    return -1;
  }
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i]->fdNameLowerCase == aLowerCaseName) return int32_t(i);
  return -1;
}

std::vector<std::pair<std::string, TnxFieldDescriptor*>> TnxFieldsDescriptor::GetFields() const {
  std::vector<std::pair<std::string, TnxFieldDescriptor*>> list;
  list.reserve(fields_.size());
  for (auto& f : fields_) list.emplace_back(f->fdName, f.get());
  return list;
}

std::string TnxFieldsDescriptor::RecordBufferToString(const uint8_t* aRecordBuffer) const {
  std::string text;
  for (int32_t i = 0; i < FieldCount(); ++i) {
    TnxVariant value = fsdGetFieldByIndexAsVariant(aRecordBuffer, i);
    text += fields_[size_t(i)]->fdName + ": " + (value.IsNull() ? std::string("<?>") : value.ToString()) + "\r\n";
  }
  return text;
}

bool TnxFieldsDescriptor::HasAutoIncField() const {
  for (auto& f : fields_)
    if (f->fdType == nxtAutoInc) return true;
  return false;
}

bool TnxFieldsDescriptor::HasRecRevField() const {
  for (auto& f : fields_)
    if (f->fdType == nxtRecRev) return true;
  return false;
}

bool TnxFieldsDescriptor::HasBlobFields(std::vector<int32_t>* aBlobFields) const {
  if (aBlobFields) aBlobFields->clear();
  bool found = false;
  for (size_t i = 0; i < fields_.size(); ++i)
    if (nxIsBlobFieldType(fields_[i]->fdType)) {
      found = true;
      // Without a list to fill, the first BLOB field settles the answer.
      if (!aBlobFields) break;
      aBlobFields->push_back(int32_t(i));
    }
  return found;
}

void TnxFieldsDescriptor::CheckValid(bool aForBuild) {
  if (fields_.empty()) throw EnxFieldsDescriptorException(0x2713, "FieldsDescriptor requires a minimum of one field");
  // The sum is 64-bit so that large stored lengths can't wrap before they are compared with the
  // limit.
  int64_t offset = 0;
  bool autoInc = false, recRev = false;
  std::unordered_set<std::string> names;
  for (size_t i = 0; i < fields_.size(); ++i) {
    TnxFieldDescriptor& f = *fields_[i];
    // Each field must start exactly where the previous one ended, which rules out both gaps and
    // overlaps.
    if (f.fdOffset != offset)
      throw EnxFieldsDescriptorException(0x2713, nxFormat("fdOffset is wrong for field %d (%s). Expected %lld found %d.",
                                                          int32_t(i), f.fdName.c_str(), (long long)offset, f.fdOffset));
    // Lower-case names are compared, so "Id" and "ID" count as duplicates, in line with the lookup
    // by name.
    if (!names.insert(f.fdNameLowerCase).second)
      throw EnxFieldsDescriptorException(0x2719, nxFormat("Duplicated field name: %s", f.fdName.c_str()));
    f.fdNumber = int32_t(i);
    f.CheckValid(aForBuild);
    // A table may hold at most one nxtAutoInc field, and likewise one nxtRecRev field.
    if (f.fdType == nxtAutoInc) {
      if (autoInc) throw EnxFieldsDescriptorException(0x3C8D);
      autoInc = true;
    }
    if (f.fdType == nxtRecRev) {
      if (recRev) throw EnxFieldsDescriptorException(0x3C92);
      recRev = true;
    }
    // A negative length adds nothing, so the expected offset never moves backwards.
    offset += f.fdLength < 0 ? 0 : f.fdLength;
  }
  // The stored record lengths must describe the same layout as the fields, so that every field
  // and the bitmap lie inside the record buffer.
  if (offset != fsdLogRecLen || offset > kMaxLogRecLen)
    throw EnxFieldsDescriptorException(
        0x2713, nxFormat("fsdLogRecLen is wrong. Expected %lld found %d.", (long long)offset, fsdLogRecLen));
  // Lengths from the unrounded sum up to its rounded value are accepted: for 101 bytes, 101 to
  // 104. A smaller value would put the bitmap over field bytes.
  if (fsdLogRecLenAlign < fsdLogRecLen || fsdLogRecLenAlign > RoundUp4(fsdLogRecLen))
    throw EnxFieldsDescriptorException(0x2713, nxFormat("fsdLogRecLenAlign is wrong. Expected %d found %d.",
                                                        RoundUp4(fsdLogRecLen), fsdLogRecLenAlign));
}

}  // namespace nx::structure
