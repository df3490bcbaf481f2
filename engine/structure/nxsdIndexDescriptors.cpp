/*
 * Rebuilds a table's index definitions from stored data and checks them. An indices descriptor
 * reads its list, creates each index and its key from class names in the stream, then lets index,
 * key, key fields and filter read their own bodies in turn. Reading is sequential, so the order of
 * the read calls is the storage format, and a derived class runs the inherited load before its own
 * part. Filters differ: they are parsed from a byte block with a cursor that the helpers advance.
 * Parents own their children, and CheckValid passes from the index list to the keys and key
 * fields.
 */
#include "engine/structure/nxsdIndexDescriptors.h"

#include "engine/errors/nxllException.h"
#include "engine/errors/nxllMessageText.h"
#include "engine/structure/nxsdFieldDescriptor.h"
#include "engine/structure/nxsdLocaleDescriptor.h"
#include "engine/structure/nxsdStorageDescriptors.h"

namespace nx::structure {

using nx::errors::EnxBaseDictionaryException;
using nx::errors::nxFormat;
using F = TnxDescriptorFamily;

// The family given here must match the one the loading code asks for, since stored class names are
// looked up within a single family.
NX_DEFINE_DESCRIPTOR_CLASS_NOFACTORY(TnxBaseFilterDescriptor, TnxDictionaryItem, F::Filter)
NX_DEFINE_DESCRIPTOR_CLASS(TnxCallbackFilterDescriptor, TnxBaseFilterDescriptor, F::Filter)
NX_DEFINE_DESCRIPTOR_CLASS(TnxSimpleExpressionFilterDescriptor, TnxBaseFilterDescriptor, F::Filter)
NX_DEFINE_DESCRIPTOR_CLASS(TnxSqlFilterDescriptor, TnxBaseFilterDescriptor, F::Filter)
NX_DEFINE_DESCRIPTOR_CLASS(TnxKeyFieldDescriptor, TnxLocalizedDictionaryItem, F::KeyField)
NX_DEFINE_DESCRIPTOR_CLASS(TnxTextKeyFieldDescriptor, TnxKeyFieldDescriptor, F::KeyField)
NX_DEFINE_DESCRIPTOR_CLASS(TnxExtTextKeyFieldDescriptor, TnxTextKeyFieldDescriptor, F::KeyField)
NX_DEFINE_DESCRIPTOR_CLASS_NOFACTORY(TnxBaseKeyDescriptor, TnxDictionaryItem, F::Key)
NX_DEFINE_DESCRIPTOR_CLASS(TnxRefKeyDescriptor, TnxBaseKeyDescriptor, F::Key)
NX_DEFINE_DESCRIPTOR_CLASS(TnxCompKeyDescriptor, TnxBaseKeyDescriptor, F::Key)
NX_DEFINE_DESCRIPTOR_CLASS(TnxNoNullCompKeyDescriptor, TnxCompKeyDescriptor, F::Key)
NX_DEFINE_DESCRIPTOR_CLASS(TnxBitArrayTokenKeyDescriptor, TnxBaseKeyDescriptor, F::Key)
NX_DEFINE_DESCRIPTOR_CLASS(TnxMainIndexTokenKeyDescriptor, TnxBaseKeyDescriptor, F::Key)
NX_DEFINE_DESCRIPTOR_CLASS(TnxIndexDescriptor, TnxDictionaryItem, F::Index)
NX_DEFINE_DESCRIPTOR_CLASS_NOFACTORY(TnxBaseIndicesDescriptor, TnxDictionaryItem, F::Indices)
NX_DEFINE_DESCRIPTOR_CLASS(TnxMainIndicesDescriptor, TnxBaseIndicesDescriptor, F::Indices)
NX_DEFINE_DESCRIPTOR_CLASS(TnxTokenIndicesDescriptor, TnxBaseIndicesDescriptor, F::Indices)

namespace {

// Indexed by TnxNullBehaviour, so the order must follow the enum. The texts are also what stored
// key fields contain, so changing one makes existing streams unreadable.
constexpr const char* kNullBehaviours[] = {"nbTop", "nbBottom", "nbAsAscend", "nbFilterNull",
                                           "nbFilterNonNull"};

[[noreturn]] void RaiseFilterShort() { throw EnxReadError(kStreamReadError); }

// Assembles an unsigned value from the lowest byte up and advances the cursor: bytes 34 12 give
// 0x1234. The result holds 32 bits, so aBytes must not exceed 4.
uint32_t TakeLE(const uint8_t*& aPos, const uint8_t* aEnd, size_t aBytes) {
  // Comparing against the bytes left avoids forming a pointer beyond the end of the buffer.
  if (static_cast<size_t>(aEnd - aPos) < aBytes) RaiseFilterShort();
  uint32_t v = 0;
  for (size_t i = 0; i < aBytes; ++i) v |= static_cast<uint32_t>(aPos[i]) << (8 * i);
  aPos += aBytes;
  return v;
}

// The length counts stored ANSI bytes; the returned UTF-8 text can be longer.
std::string TakeAnsi(const uint8_t*& aPos, const uint8_t* aEnd, size_t aBytes) {
  if (static_cast<size_t>(aEnd - aPos) < aBytes) RaiseFilterShort();
  std::string s(reinterpret_cast<const char*>(aPos), aBytes);
  aPos += aBytes;
  return AnsiToUtf8(s);
}

// The length counts 16-bit units, not bytes. Halving the remaining size, rather than doubling
// aUnits, cannot overflow: with 5 bytes left, 2 units fit and a request for 3 fails.
std::string TakeUtf16(const uint8_t*& aPos, const uint8_t* aEnd, size_t aUnits) {
  if (static_cast<size_t>(aEnd - aPos) / 2 < aUnits) RaiseFilterShort();
  std::u16string s(aUnits, u'\0');
  for (size_t i = 0; i < aUnits; ++i) s[i] = static_cast<char16_t>(aPos[2 * i] | (aPos[2 * i + 1] << 8));
  aPos += 2 * aUnits;
  return Utf16ToUtf8(s);
}

}  // namespace

// A value outside the enum gives an empty text instead of indexing past the table.
const char* NullBehaviourIdentifier(TnxNullBehaviour aValue) {
  return aValue >= nbTop && aValue <= nbFilterNonNull ? kNullBehaviours[aValue] : "";
}

// aValue is written only on a match, so a caller's earlier value survives a failed lookup. The
// loop bound must follow the size of kNullBehaviours.
bool NullBehaviourFromIdentifier(const std::string& aText, TnxNullBehaviour& aValue) {
  for (int i = 0; i < 5; ++i)
    if (SameTextNoCase(aText, kNullBehaviours[i])) {
      aValue = static_cast<TnxNullBehaviour>(i);
      return true;
    }
  return false;
}

// --- filters -----------------------------------------------------------------------------------

TnxBaseFilterDescriptor::TnxBaseFilterDescriptor(TnxDictionaryItem* aParent) : TnxDictionaryItem(aParent) {}
// The base class has no body, so the cursor stays where it is.
void TnxBaseFilterDescriptor::LoadFromBytes(const uint8_t*&, const uint8_t*) {}

TnxCallbackFilterDescriptor::TnxCallbackFilterDescriptor(TnxDictionaryItem* aParent)
    : TnxBaseFilterDescriptor(aParent) {}

// Loading throws unconditionally, so a key whose stored filter names this class fails to load as a
// whole.
void TnxCallbackFilterDescriptor::LoadFromBytes(const uint8_t*&, const uint8_t*) {
  throw EnxBaseDictionaryException(0x3001, nxFormat("%s can not be created from a stream", ClassName()));
}

TnxSimpleExpressionFilterDescriptor::TnxSimpleExpressionFilterDescriptor(TnxDictionaryItem* aParent)
    : TnxBaseFilterDescriptor(aParent) {}

// The body is a version byte, then the compiled expression behind a 2-byte length. Version 1 ends
// there, version 2 adds ANSI text, version 3 stores the text as UTF-16, and version 4 appends a
// 4-byte code page.
void TnxSimpleExpressionFilterDescriptor::LoadFromBytes(const uint8_t*& aPos, const uint8_t* aEnd) {
  sefVersion = static_cast<int32_t>(TakeLE(aPos, aEnd, 1));
  if (sefVersion < 1 || sefVersion > 4) RaiseIncompatibleStream();
  size_t len = TakeLE(aPos, aEnd, 2);
  if (static_cast<size_t>(aEnd - aPos) < len) RaiseFilterShort();
  sefExpression.assign(aPos, aPos + len);
  aPos += len;
  // Reset first, because versions without these parts would otherwise keep values from an earlier
  // load.
  sefFilterText.clear();
  sefCodePage = -1;
  if (sefVersion == 2) {
    // The inner TakeLE finishes before TakeAnsi starts, and aPos is passed by reference, so the
    // text is read from just behind its length.
    sefFilterText = TakeAnsi(aPos, aEnd, TakeLE(aPos, aEnd, 2));
  } else if (sefVersion >= 3) {
    sefFilterText = TakeUtf16(aPos, aEnd, TakeLE(aPos, aEnd, 2));
    if (sefVersion == 4) sefCodePage = static_cast<int32_t>(TakeLE(aPos, aEnd, 4));
  }
}

TnxSqlFilterDescriptor::TnxSqlFilterDescriptor(TnxDictionaryItem* aParent) : TnxBaseFilterDescriptor(aParent) {}

// Version 1 holds ANSI text with a length in bytes; other versions are read as UTF-16 with a
// length in units.
void TnxSqlFilterDescriptor::LoadFromBytes(const uint8_t*& aPos, const uint8_t* aEnd) {
  sfVersion = static_cast<int32_t>(TakeLE(aPos, aEnd, 1));
  // Read as signed so that a length with the top bit set is rejected: FF FF FF FF becomes -1.
  // Other lengths are still checked against the remaining bytes.
  int32_t len = static_cast<int32_t>(TakeLE(aPos, aEnd, 4));
  if (len < 0) RaiseIncompatibleStream();
  sfSql = sfVersion == 1 ? TakeAnsi(aPos, aEnd, static_cast<size_t>(len))
                         : TakeUtf16(aPos, aEnd, static_cast<size_t>(len));
}

// An empty vector fails at the name length byte, so callers must call this only when a filter was
// stored.
std::unique_ptr<TnxBaseFilterDescriptor> ReadStoredFilter(const std::vector<uint8_t>& aBytes,
                                                          TnxDictionaryItem* aParent) {
  const uint8_t* pos = aBytes.data();
  const uint8_t* end = pos + aBytes.size();
  size_t len = TakeLE(pos, end, 1);
  std::string name = TakeAnsi(pos, end, len);
  const TnxDescriptorClass* cls = FindDescriptorClass(F::Filter, name);
  // Stored names may lack the suffix: "TnxSqlFilter" is tried again as "TnxSqlFilterDescriptor".
  if (!cls) cls = FindDescriptorClass(F::Filter, name + "Descriptor");
  // A known class that has no creation function is reported like an unknown one.
  if (!cls || !cls->Create)
    throw EnxBaseDictionaryException(0x3001, nxFormat("Filter descriptor not supported: %s", name.c_str()));
  auto filter = CreateDescriptor<TnxBaseFilterDescriptor>(*cls, aParent, "FilterDescriptor");
  filter->LoadFromBytes(pos, end);
  return filter;
}

// --- key fields --------------------------------------------------------------------------------

TnxKeyFieldDescriptor::TnxKeyFieldDescriptor(TnxDictionaryItem* aParent) : TnxLocalizedDictionaryItem(aParent) {}

// Version 1 ends after the ascending flag, leaving the remaining members as they were, which in a
// new object means their defaults.
void TnxKeyFieldDescriptor::LoadFromReader(TnxReader& aReader) {
  ReadItemHeader(aReader);
  kfdVersion = aReader.ReadVersion(1, 2);
  kfdDesc = aReader.ReadString();
  kfdKeyFieldEngine = aReader.ReadString();
  kfdAscend = aReader.ReadBoolean();
  if (kfdVersion == 2) {
    ReadLocalePart(aReader);
    kfdOverrideLengthBytes = aReader.ReadInteger();
    kfdOverrideLengthChars = aReader.ReadInteger();
    // The null behaviour is stored as its identifier, not as a number, and an unknown text fails
    // the load.
    std::string nb = aReader.ReadString();
    if (!NullBehaviourFromIdentifier(nb, kfdNullBehaviour)) throw EnxReadError(kInvalidPropertyValue);
  }
}

TnxTextKeyFieldDescriptor::TnxTextKeyFieldDescriptor(TnxDictionaryItem* aParent)
    : TnxKeyFieldDescriptor(aParent) {}

// The inherited part comes first in the stream; the ExpectOne check then precedes this class's
// single flag.
void TnxTextKeyFieldDescriptor::LoadFromReader(TnxReader& aReader) {
  TnxKeyFieldDescriptor::LoadFromReader(aReader);
  aReader.ExpectOne();
  tkfIgnoreCase = aReader.ReadBoolean();
}

TnxExtTextKeyFieldDescriptor::TnxExtTextKeyFieldDescriptor(TnxDictionaryItem* aParent)
    : TnxTextKeyFieldDescriptor(aParent) {}

// Version 1 has the locale inline as a number and flags; any other version uses the general locale
// part.
void TnxExtTextKeyFieldDescriptor::LoadFromReader(TnxReader& aReader) {
  TnxTextKeyFieldDescriptor::LoadFromReader(aReader);
  etkfVersion = aReader.ReadInteger();
  if (etkfVersion == 1) {
    int32_t locale = aReader.ReadInteger();
    // Drops any locale held so far, so that a stored zero really leaves the key field without one.
    ldiLocaleDescriptor.reset();
    // Zero means no locale, and the five flags are then absent from the stream; reading them
    // anyway would consume the values that follow.
    if (locale != 0) {
      auto loc = std::make_unique<TnxLocaleDescriptor>(this);
      loc->ldLocale = static_cast<uint32_t>(locale);
      loc->ldIgnoreKanaType = aReader.ReadBoolean();
      loc->ldIgnoreNonSpace = aReader.ReadBoolean();
      loc->ldIgnoreSymbols = aReader.ReadBoolean();
      loc->ldIgnoreWidth = aReader.ReadBoolean();
      loc->ldUseStringSort = aReader.ReadBoolean();
      ldiLocaleDescriptor = std::move(loc);
    }
  } else {
    ReadLocalePart(aReader);
  }
}

// The class name comes first because the object must exist before its body can be read by the
// matching override. Without aWithFieldNumber no number is consumed and the field number is 0.
std::unique_ptr<TnxKeyFieldDescriptor> ReadKeyField(TnxReader& aReader, TnxDictionaryItem* aParent,
                                                    bool aWithFieldNumber) {
  const TnxDescriptorClass& cls = ReadClassName(aReader, F::KeyField, "KeyFieldDescriptor");
  int32_t fieldNumber = aWithFieldNumber ? aReader.ReadInteger() : 0;
  auto kf = CreateDescriptor<TnxKeyFieldDescriptor>(cls, aParent, "KeyFieldDescriptor");
  kf->kfdFieldNumber = fieldNumber;
  kf->LoadFromReader(aReader);
  return kf;
}

// --- keys --------------------------------------------------------------------------------------

TnxBaseKeyDescriptor::TnxBaseKeyDescriptor(TnxDictionaryItem* aParent) : TnxDictionaryItem(aParent) {}

// Loads the optional part shared by the key classes. Old filter data is cleared before the early
// return, so a body without that part ends up with no filter.
void TnxBaseKeyDescriptor::LoadFromReader(TnxReader& aReader) {
  ReadItemHeader(aReader);
  bkdStoredFilter.clear();
  Filter.reset();
  // Only peeks at the next value. If it is not an identifier, it stays in the stream for the
  // derived class to read.
  bkdHasBKD = aReader.NextValue() == tags::kIdent;
  if (!bkdHasBKD) return;
  aReader.ExpectIdent("BKD");
  aReader.ExpectOne();
  if (aReader.ReadBoolean()) {
    int32_t n = aReader.ReadInteger();
    // Checked before the cast, since a negative count would turn into a huge size.
    if (n < 0) RaiseIncompatibleStream();
    // The raw bytes are kept beside the parsed filter, which is built from them and has this key
    // as its parent.
    bkdStoredFilter = aReader.ReadRaw(static_cast<size_t>(n));
    Filter = ReadStoredFilter(bkdStoredFilter, this);
  }
}

TnxRefKeyDescriptor::TnxRefKeyDescriptor(TnxDictionaryItem* aParent) : TnxBaseKeyDescriptor(aParent) {}

// Has no data of its own, but the value behind the inherited part must still be consumed to keep
// the stream in step.
void TnxRefKeyDescriptor::LoadFromReader(TnxReader& aReader) {
  TnxBaseKeyDescriptor::LoadFromReader(aReader);
  aReader.ExpectOne();
}

TnxCompKeyDescriptor::TnxCompKeyDescriptor(TnxDictionaryItem* aParent) : TnxBaseKeyDescriptor(aParent) {}

// Each key field is stored with its field number. A count of zero loads without error; CheckValid
// is what rejects an empty key.
void TnxCompKeyDescriptor::LoadFromReader(TnxReader& aReader) {
  TnxBaseKeyDescriptor::LoadFromReader(aReader);
  aReader.ExpectOne();
  int32_t count = aReader.ReadInteger();
  ckdKeyFields.clear();
  for (int32_t i = 0; i < count; ++i) ckdKeyFields.push_back(ReadKeyField(aReader, this, true));
  // The fields have changed, so a length cached earlier no longer applies.
  ckdKeyLen = -1;
}

void TnxCompKeyDescriptor::CheckValid(bool aForBuild) {
  if (ckdKeyFields.empty())
    throw EnxBaseDictionaryException(0x2714, "Composite key requires a minimum of one field");
  for (auto& kf : ckdKeyFields) kf->CheckValid(aForBuild);
}

TnxNoNullCompKeyDescriptor::TnxNoNullCompKeyDescriptor(TnxDictionaryItem* aParent)
    : TnxCompKeyDescriptor(aParent) {}

// Adds only one checked value after the composite key's fields.
void TnxNoNullCompKeyDescriptor::LoadFromReader(TnxReader& aReader) {
  TnxCompKeyDescriptor::LoadFromReader(aReader);
  aReader.ExpectOne();
}

TnxBitArrayTokenKeyDescriptor::TnxBitArrayTokenKeyDescriptor(TnxDictionaryItem* aParent)
    : TnxBaseKeyDescriptor(aParent) {}

// The layout has no version number, so these five values are read unconditionally and in this
// order.
void TnxBitArrayTokenKeyDescriptor::LoadFromReader(TnxReader& aReader) {
  TnxBaseKeyDescriptor::LoadFromReader(aReader);
  aReader.ExpectOne();
  batkdMaxTokenSize = aReader.ReadInteger();
  batkdPerFieldIndex = aReader.ReadBoolean();
  batkdReverse = aReader.ReadBoolean();
  batkdLocale = aReader.ReadInteger();
  batkdFlags = aReader.ReadInteger();
}

TnxMainIndexTokenKeyDescriptor::TnxMainIndexTokenKeyDescriptor(TnxDictionaryItem* aParent)
    : TnxBaseKeyDescriptor(aParent) {}

void TnxMainIndexTokenKeyDescriptor::LoadFromReader(TnxReader& aReader) {
  TnxBaseKeyDescriptor::LoadFromReader(aReader);
  mitkdVersion = aReader.ReadVersion(1, 2);
  mitkdMaxTokenSize = aReader.ReadInteger();
  mitkdLocale = aReader.ReadInteger();
  mitkdFlags = aReader.ReadInteger();
  // Version 1 has no such flag in the stream; false is assigned so that a reload does not keep an
  // earlier true.
  mitkdIncludeLocation = mitkdVersion == 2 ? aReader.ReadBoolean() : false;
}

// --- indexes -----------------------------------------------------------------------------------

TnxIndexDescriptor::TnxIndexDescriptor(TnxDictionaryItem* aParent) : TnxDictionaryItem(aParent) {}

// The name, file number and key object must already be set, because ReadIndexList reads them ahead
// of this body.
void TnxIndexDescriptor::LoadFromReader(TnxReader& aReader) {
  ReadItemHeader(aReader);
  idVersion = aReader.ReadInteger();
  idIndexEngine = aReader.ReadString();
  idDesc = aReader.ReadString();
  // The version 1 Boolean can express only two rules: true becomes idAll and false idNone, while
  // idNull needs the later integer form.
  if (idVersion == 1) {
    idDups = aReader.ReadBoolean() ? idAll : idNone;
  } else {
    int32_t dups = aReader.ReadInteger();
    // The range is tested before the cast, so idDups holds only declared enum values.
    if (dups < idNone || dups > idAll) RaiseIncompatibleStream();
    idDups = static_cast<TnxIndexDups>(dups);
  }
  // The key's class is not part of this body, so without a key object there is no way to interpret
  // the rest.
  if (!idKeyDescriptor) RaiseIncompatibleStream();
  idKeyDescriptor->LoadFromReader(aReader);
}

TnxBaseIndicesDescriptor::TnxBaseIndicesDescriptor(TnxDictionaryItem* aParent) : TnxDictionaryItem(aParent) {}

TnxIndexDescriptor* TnxBaseIndicesDescriptor::IndexDescriptor(int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= IndexCount()) return nullptr;
  return indexes_[static_cast<size_t>(aIndex)].get();
}

// The new index is numbered by its position and has no key yet; the template overload adds one.
// The returned pointer stays valid as the list grows, because the vector holds pointers, but ends
// with the index's removal.
TnxIndexDescriptor* TnxBaseIndicesDescriptor::AddIndex(const std::string& aName, int32_t aFileNumber) {
  CheckReadOnly();
  auto index = std::make_unique<TnxIndexDescriptor>(this);
  index->idName = aName;
  index->idFileNumber = aFileNumber;
  index->idNumber = IndexCount();
  indexes_.push_back(std::move(index));
  return indexes_.back().get();
}

// An index outside the range is ignored. The rest are renumbered to keep idNumber equal to the
// position: removing 1 from 0, 1, 2 turns the old 2 into 1.
void TnxBaseIndicesDescriptor::RemoveIndex(int32_t aIndex) {
  CheckReadOnly();
  if (aIndex < 0 || aIndex >= IndexCount()) return;
  indexes_.erase(indexes_.begin() + aIndex);
  for (int32_t i = 0; i < IndexCount(); ++i) indexes_[static_cast<size_t>(i)]->idNumber = i;
}

int32_t TnxBaseIndicesDescriptor::GetIndexFromName(const std::string& aName) const {
  for (const auto& index : indexes_)
    if (SameTextNoCase(index->idName, aName)) return index->idNumber;
  return -1;
}

// Replaces the current list. An index joins it only after its body has loaded, so a failure part
// way leaves just the entries completed before it.
void TnxBaseIndicesDescriptor::ReadIndexList(TnxReader& aReader) {
  int32_t count = aReader.ReadInteger();
  indexes_.clear();
  for (int32_t i = 0; i < count; ++i) {
    const TnxDescriptorClass& cls = ReadClassName(aReader, F::Index, "IndexDescriptor");
    const TnxDescriptorClass& keyCls = ReadClassName(aReader, F::Key, "KeyDescriptor");
    std::string name = aReader.ReadString();
    int32_t fileNumber = aReader.ReadInteger();
    auto index = CreateDescriptor<TnxIndexDescriptor>(cls, this, "IndexDescriptor");
    index->idName = name;
    index->idFileNumber = fileNumber;
    index->idNumber = i;
    // Must precede the load below, which reads the key body through this object.
    index->idKeyDescriptor = CreateDescriptor<TnxBaseKeyDescriptor>(keyCls, index.get(), "KeyDescriptor");
    index->LoadFromReader(aReader);
    indexes_.push_back(std::move(index));
  }
}

void TnxBaseIndicesDescriptor::LoadFromReader(TnxReader& aReader) {
  ReadItemHeader(aReader);
  aReader.ExpectOne();
  IndicesEngine = aReader.ReadString();
  ReadIndexList(aReader);
}

// Besides checking, this rewrites each idNumber from its position. Exactly 256 indexes are still
// accepted, and 257 fail.
void TnxBaseIndicesDescriptor::CheckValid(bool aForBuild) {
  if (indexes_.empty())
    throw EnxBaseDictionaryException(0x2715, "IndicesDescriptor requires a minimum of one index");
  if (indexes_.size() > 256) throw EnxBaseDictionaryException(0x250F);
  for (size_t i = 0; i < indexes_.size(); ++i) {
    TnxIndexDescriptor& index = *indexes_[i];
    index.idNumber = static_cast<int32_t>(i);
    // Comparing with earlier entries only is enough to meet each pair once; names differing just
    // in letter case count as duplicates.
    for (size_t j = 0; j < i; ++j)
      if (SameTextNoCase(indexes_[j]->idName, index.idName))
        throw EnxBaseDictionaryException(0x2719, nxFormat("Duplicated index name: %s", index.idName.c_str()));
    // An empty detail means the name is accepted; otherwise the text becomes part of the error.
    std::string detail = nxNameValidationDetail(index.idName);
    if (!detail.empty())
      throw EnxBaseDictionaryException(0x2726, std::string(nx::errors::kOrgMarker) + " " + detail);
    if (index.idKeyDescriptor) index.idKeyDescriptor->CheckValid(aForBuild);
  }
}

TnxMainIndicesDescriptor::TnxMainIndicesDescriptor(TnxDictionaryItem* aParent)
    : TnxBaseIndicesDescriptor(aParent) {}

// The empty list is tested first, so no value can fail there. With three indexes, 0 to 2 are kept,
// -5 becomes 0 and 3 throws.
void TnxMainIndicesDescriptor::SetDefaultIndex(int32_t aIndex) {
  if (indexes_.empty()) {
    midDefaultIndex = -1;
  } else if (aIndex < 0) {
    midDefaultIndex = 0;
  } else if (aIndex >= IndexCount()) {
    throw EnxBaseDictionaryException(0x270F, nxFormat("Invalid default index number: %d", aIndex));
  } else {
    midDefaultIndex = aIndex;
  }
}

// The default index is stored behind the list, so the index count is known when its range is
// checked.
void TnxMainIndicesDescriptor::LoadFromReader(TnxReader& aReader) {
  TnxBaseIndicesDescriptor::LoadFromReader(aReader);
  aReader.ExpectOne();
  SetDefaultIndex(aReader.ReadInteger());
}

// Applies the rule again because the list may have changed since: a default of 2 with two indexes
// left throws, and -1 becomes 0 once an index exists.
void TnxMainIndicesDescriptor::CheckValid(bool aForBuild) {
  TnxBaseIndicesDescriptor::CheckValid(aForBuild);
  SetDefaultIndex(midDefaultIndex);
}

TnxTokenIndicesDescriptor::TnxTokenIndicesDescriptor(TnxDictionaryItem* aParent)
    : TnxBaseIndicesDescriptor(aParent) {}

}  // namespace nx::structure
