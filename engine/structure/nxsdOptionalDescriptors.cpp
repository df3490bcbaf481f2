/*
 * Reads the stored bodies of referential-integrity, audit and full-text descriptors into a tree of
 * owned objects. A LoadFromReader starts with its base class's version or the item header, then
 * consumes its own version integer and fields, so reads must stay in stored order. Where the type
 * of a stored item can vary, a class name comes before the body: it is read for a given family,
 * the object is created under its parent, and only then is the body loaded. Full-text items add a
 * position number that the holder must set before loading, because the body is checked against it.
 */
#include "engine/structure/nxsdOptionalDescriptors.h"

#include "engine/errors/nxllException.h"
#include "engine/errors/nxllMessageText.h"
#include "engine/structure/nxsdDescriptorRegistry.h"
#include "engine/structure/nxsdFieldDescriptor.h"
#include "engine/structure/nxsdReader.h"

namespace nx::structure {

using nx::errors::EnxBaseDictionaryException;
using F = TnxDescriptorFamily;

// The family is written without its prefix and resolved through the alias F, so a table row needs
// just the enumerator name.
#define NX_CLASS(Name, Base, Family) NX_DEFINE_DESCRIPTOR_CLASS(Name, Base, F::Family)
// For classes that serve as bases: they take part in the class hierarchy but are defined without a
// factory. Their concrete subclasses are what the loaders below create.
#define NX_ABSTRACT(Name, Base, Family) NX_DEFINE_DESCRIPTOR_CLASS_NOFACTORY(Name, Base, F::Family)
// Passes the parent straight up to the base class. Classes with a subclass-specific body still
// define their LoadFromReader separately.
#define NX_CTOR(Name, Base) \
  Name::Name(TnxDictionaryItem* aParent) : Base(aParent) {}

// One row per class: name, direct base, family. The base must match the C++ base in the header,
// and the family must match the one the loaders pass to ReadClassName. A hub shares the family of
// its own entries, so a token filter hub can itself be stored as an entry of a token filter hub.
NX_ABSTRACT(TnxBaseTargetCursorDescriptor, TnxDictionaryItem, TargetCursor)
NX_CLASS(TnxCloneTargetCursorDescriptor, TnxBaseTargetCursorDescriptor, TargetCursor)
NX_CLASS(TnxTableTargetCursorDescriptor, TnxBaseTargetCursorDescriptor, TargetCursor)
NX_CLASS(TnxRelativeTargetCursorDescriptor, TnxBaseTargetCursorDescriptor, TargetCursor)
NX_ABSTRACT(TnxBaseSourceDescriptor, TnxDictionaryItem, Source)
NX_CLASS(TnxFieldSourceDescriptor, TnxBaseSourceDescriptor, Source)
NX_ABSTRACT(TnxBaseActionDescriptor, TnxDictionaryItem, Action)
NX_CLASS(TnxReferenceDescriptor, TnxDictionaryItem, Reference)
NX_CLASS(TnxRefIntegrityDescriptor, TnxBaseCustomDescriptor, Custom)
NX_CLASS(TnxAuditDescriptor, TnxBaseCustomDescriptor, Custom)
NX_CLASS(TnxFulltextDescriptor, TnxBaseCustomDescriptor, Custom)
NX_ABSTRACT(TnxFulltextDictionaryItem, TnxDictionaryItem, None)
NX_ABSTRACT(TnxFulltextIndexDictionaryItem, TnxFulltextDictionaryItem, None)
NX_ABSTRACT(TnxNumberedFulltextIndexDictionaryItem, TnxFulltextIndexDictionaryItem, None)
NX_CLASS(TnxFulltextIndexDescriptor, TnxFulltextDictionaryItem, FulltextIndex)
NX_ABSTRACT(TnxBaseTokenSourceDescriptor, TnxNumberedFulltextIndexDictionaryItem, None)
NX_ABSTRACT(TnxBaseTokenExtractorDescriptor, TnxBaseTokenSourceDescriptor, TokenExtractor)
NX_CLASS(TnxTokenExtractorHubDescriptor, TnxBaseTokenExtractorDescriptor, TokenExtractor)
NX_CLASS(TnxFieldTokenExtractorDescriptor, TnxBaseTokenExtractorDescriptor, TokenExtractor)
NX_ABSTRACT(TnxBaseTokenFilterDescriptor, TnxBaseTokenSourceDescriptor, TokenFilter)
NX_CLASS(TnxTokenFilterHubDescriptor, TnxBaseTokenFilterDescriptor, TokenFilter)
NX_ABSTRACT(TnxBaseSeparatorTokenFilterDescriptor, TnxBaseTokenFilterDescriptor, TokenFilter)
NX_CLASS(TnxWideCharSeparatorTokenFilterDescriptor, TnxBaseSeparatorTokenFilterDescriptor, TokenFilter)
NX_CLASS(TnxCategorySeparatorTokenFilterDescriptor, TnxBaseSeparatorTokenFilterDescriptor, TokenFilter)
NX_ABSTRACT(TnxBaseLocaleMappingTokenFilterDescriptor, TnxBaseTokenFilterDescriptor, TokenFilter)
NX_CLASS(TnxLowercaseLocaleMappingTokenFilterDescriptor, TnxBaseLocaleMappingTokenFilterDescriptor, TokenFilter)
NX_CLASS(TnxUppercaseLocaleMappingTokenFilterDescriptor, TnxBaseLocaleMappingTokenFilterDescriptor, TokenFilter)
NX_CLASS(TnxCustomLocaleMappingTokenFilterDescriptor, TnxBaseLocaleMappingTokenFilterDescriptor, TokenFilter)
NX_ABSTRACT(TnxBaseFoldStringTokenFilterDescriptor, TnxBaseTokenFilterDescriptor, TokenFilter)
NX_CLASS(TnxPreComposeFoldStringTokenFilterDescriptor, TnxBaseFoldStringTokenFilterDescriptor, TokenFilter)
NX_CLASS(TnxDecomposeFoldStringTokenFilterDescriptor, TnxBaseFoldStringTokenFilterDescriptor, TokenFilter)
NX_CLASS(TnxCustomFoldStringTokenFilterDescriptor, TnxBaseFoldStringTokenFilterDescriptor, TokenFilter)
NX_CLASS(TnxStringReplaceTokenFilterDescriptor, TnxBaseTokenFilterDescriptor, TokenFilter)
NX_ABSTRACT(TnxBaseTokenIndexDescriptor, TnxNumberedFulltextIndexDictionaryItem, TokenIndex)
NX_CLASS(TnxTokenIndexHubDescriptor, TnxBaseTokenIndexDescriptor, TokenIndex)
NX_CLASS(TnxBitArrayTokenIndexDescriptor, TnxBaseTokenIndexDescriptor, TokenIndex)
NX_CLASS(TnxMainIndexTokenIndexDescriptor, TnxBaseTokenIndexDescriptor, TokenIndex)

#define NX_ACTION(Name)                                          \
  NX_CLASS(Name, TnxBaseActionDescriptor, Action)                \
  NX_CTOR(Name, TnxBaseActionDescriptor)                         \
  void Name::LoadFromReader(TnxReader& aReader) {                \
    TnxBaseActionDescriptor::LoadFromReader(aReader);            \
    aReader.ExpectOne();                                         \
  }
NX_ACTION(TnxCascadeDeleteActionDescriptor)
NX_ACTION(TnxClearDeleteActionDescriptor)
NX_ACTION(TnxSetDefaultDeleteActionDescriptor)
NX_ACTION(TnxBlockDeleteActionDescriptor)
NX_ACTION(TnxCascadeModifyActionDescriptor)
NX_ACTION(TnxClearModifyActionDescriptor)
NX_ACTION(TnxSetDefaultModifyActionDescriptor)
NX_ACTION(TnxBlockModifyActionDescriptor)
NX_ACTION(TnxTargetRequiredActionDescriptor)

std::vector<const TnxDescriptorClass*> OptionalDescriptorClasses() {
  // Holds the classes defined above with NX_CLASS or NX_ACTION and leaves out the NX_ABSTRACT
  // ones. A new concrete class needs a row above and an entry here. The last three, the token
  // indices and token key classes, are not defined by the table above.
  return {
      &TnxCloneTargetCursorDescriptor::StaticClass(), &TnxTableTargetCursorDescriptor::StaticClass(),
      &TnxRelativeTargetCursorDescriptor::StaticClass(), &TnxFieldSourceDescriptor::StaticClass(),
      &TnxCascadeDeleteActionDescriptor::StaticClass(), &TnxClearDeleteActionDescriptor::StaticClass(),
      &TnxSetDefaultDeleteActionDescriptor::StaticClass(), &TnxBlockDeleteActionDescriptor::StaticClass(),
      &TnxCascadeModifyActionDescriptor::StaticClass(), &TnxClearModifyActionDescriptor::StaticClass(),
      &TnxSetDefaultModifyActionDescriptor::StaticClass(), &TnxBlockModifyActionDescriptor::StaticClass(),
      &TnxTargetRequiredActionDescriptor::StaticClass(), &TnxReferenceDescriptor::StaticClass(),
      &TnxRefIntegrityDescriptor::StaticClass(), &TnxAuditDescriptor::StaticClass(),
      &TnxFulltextDescriptor::StaticClass(), &TnxFulltextIndexDescriptor::StaticClass(),
      &TnxTokenExtractorHubDescriptor::StaticClass(), &TnxFieldTokenExtractorDescriptor::StaticClass(),
      &TnxTokenFilterHubDescriptor::StaticClass(), &TnxWideCharSeparatorTokenFilterDescriptor::StaticClass(),
      &TnxCategorySeparatorTokenFilterDescriptor::StaticClass(),
      &TnxLowercaseLocaleMappingTokenFilterDescriptor::StaticClass(),
      &TnxUppercaseLocaleMappingTokenFilterDescriptor::StaticClass(),
      &TnxCustomLocaleMappingTokenFilterDescriptor::StaticClass(),
      &TnxPreComposeFoldStringTokenFilterDescriptor::StaticClass(),
      &TnxDecomposeFoldStringTokenFilterDescriptor::StaticClass(),
      &TnxCustomFoldStringTokenFilterDescriptor::StaticClass(),
      &TnxStringReplaceTokenFilterDescriptor::StaticClass(), &TnxTokenIndexHubDescriptor::StaticClass(),
      &TnxBitArrayTokenIndexDescriptor::StaticClass(), &TnxMainIndexTokenIndexDescriptor::StaticClass(),
      &TnxTokenIndicesDescriptor::StaticClass(), &TnxBitArrayTokenKeyDescriptor::StaticClass(),
      &TnxMainIndexTokenKeyDescriptor::StaticClass(),
  };
}

namespace {

// Applies the naming rules of full-text entries: empty names become "Default" where allowed,
// names must be valid (10068) and unique in their list (10009).
template <class T>
std::string CheckEntryName(std::string aName, bool aDefaultWhenEmpty, const std::vector<T>& aEntries,
                           std::string (*aNameOf)(const T&)) {
  // The replacement happens before the checks, so two unnamed entries in one list collide: the
  // first becomes "Default" and the second is then rejected as its duplicate.
  if (aName.empty() && aDefaultWhenEmpty) aName = "Default";
  // An empty detail means the name is valid. An empty name that was not replaced above goes
  // through this same validation.
  std::string detail = nxNameValidationDetail(aName);
  if (!detail.empty())
    throw EnxBaseDictionaryException(0x2754, std::string(nx::errors::kOrgMarker) + " " + detail);
  // Only entries already read are in the list, so the later of two equal names is the one
  // reported. Case is ignored: "Words" and "words" clash.
  for (const T& e : aEntries)
    if (SameTextNoCase(aNameOf(e), aName))
      throw EnxBaseDictionaryException(0x2719, "Duplicated name: " + aName);
  return aName;
}

// Has the signature CheckEntryName expects for its name accessor, so that one check can serve both
// hub entries and full-text indices.
template <class T>
std::string HubEntryName(const TnxHubEntry<T>& aEntry) {
  return aEntry.Name;
}

// Reads a hub's entry list (tag 1, entries of "String name, class name, body", tag 0).
template <class T>
void ReadHubEntries(TnxReader& aReader, TnxDictionaryItem* aHub, std::vector<TnxHubEntry<T>>& aEntries,
                    TnxDescriptorFamily aFamily, const char* aKind, bool aDefaultWhenEmpty) {
  // An entry may be a hub or own one, so loading it can lead back into this function. The nesting
  // object stays alive until the whole list is read and so spans those inner reads.
  TnxReader::TNesting nesting(aReader);
  // Loading replaces earlier content. It also makes the numbering below start at 0 again.
  aEntries.clear();
  aReader.ReadListBegin();
  while (!aReader.EndOfList()) {
    std::string name = aReader.ReadString();
    // The name is checked before the class name is read, so a bad or repeated name stops the load
    // before an object is created for it.
    name = CheckEntryName<TnxHubEntry<T>>(name, aDefaultWhenEmpty, aEntries, &HubEntryName<T>);
    const TnxDescriptorClass& cls = ReadClassName(aReader, aFamily, aKind);
    auto item = CreateDescriptor<T>(cls, aHub, aKind);
    // The number is the count of entries already kept, so the third entry gets 2. It has to be set
    // before the body is loaded, because the body carries its own number and a mismatch is raised
    // as an incompatible stream.
    item->nfidiNumber = static_cast<int32_t>(aEntries.size());
    item->LoadFromReader(aReader);
    // Added only after its body has loaded. If the load throws, the item is destroyed here and the
    // list holds complete entries only.
    aEntries.push_back({name, std::move(item)});
  }
}

// Reads the body of a hub owned directly by another item (number 0).
template <class THub>
std::unique_ptr<THub> ReadOwnedHub(TnxReader& aReader, TnxDictionaryItem* aOwner) {
  // Hubs contain items that own further hubs, so each owned hub opens a nesting scope of its own
  // for the time its body is read.
  TnxReader::TNesting nesting(aReader);
  // No class name is read here, since the position in the stream fixes the type. This is why the
  // hub is constructed directly and not through CreateDescriptor.
  auto hub = std::make_unique<THub>(aOwner);
  hub->nfidiNumber = 0;
  hub->LoadFromReader(aReader);
  return hub;
}

}  // namespace

// --- referential integrity ---------------------------------------------------------------------

NX_CTOR(TnxBaseTargetCursorDescriptor, TnxDictionaryItem)
void TnxBaseTargetCursorDescriptor::LoadFromReader(TnxReader& aReader) {
  // The header and one version integer are common to the three cursor kinds. Each kind then reads
  // its own part after this one.
  ReadItemHeader(aReader);
  aReader.ExpectOne();
}

NX_CTOR(TnxCloneTargetCursorDescriptor, TnxBaseTargetCursorDescriptor)
void TnxCloneTargetCursorDescriptor::LoadFromReader(TnxReader& aReader) {
  TnxBaseTargetCursorDescriptor::LoadFromReader(aReader);
  // A clone cursor has no fields, but it still stores a version integer of its own, which must be
  // consumed to reach what follows.
  aReader.ExpectOne();
}

NX_CTOR(TnxTableTargetCursorDescriptor, TnxBaseTargetCursorDescriptor)
void TnxTableTargetCursorDescriptor::LoadFromReader(TnxReader& aReader) {
  TnxBaseTargetCursorDescriptor::LoadFromReader(aReader);
  // The version decides whether a password follows. Version 1 ends after the table name; version 2
  // adds one more string.
  ttcVersion = aReader.ReadVersion(1, 2);
  ttcTableName = aReader.ReadString();
  // For version 1 the field is set to an empty string, so loading into a used object leaves no old
  // password behind.
  ttcPassword = ttcVersion == 2 ? aReader.ReadString() : std::string();
}

NX_CTOR(TnxRelativeTargetCursorDescriptor, TnxBaseTargetCursorDescriptor)
void TnxRelativeTargetCursorDescriptor::LoadFromReader(TnxReader& aReader) {
  TnxBaseTargetCursorDescriptor::LoadFromReader(aReader);
  aReader.ExpectOne();
  // Unlike the table cursor, this one has a fixed layout with just the table name and never a
  // password.
  rtcTableName = aReader.ReadString();
}

NX_CTOR(TnxBaseSourceDescriptor, TnxDictionaryItem)
void TnxBaseSourceDescriptor::LoadFromReader(TnxReader& aReader) {
  ReadItemHeader(aReader);
  // Read as a plain integer, not through ReadVersion, so this line sets no range. The flag is read
  // for 2 and above; with version 1 nothing more is consumed and the flag is false.
  bsdVersion = aReader.ReadInteger();
  bsdSkipOnNull = bsdVersion >= 2 ? aReader.ReadBoolean() : false;
}

NX_CTOR(TnxFieldSourceDescriptor, TnxBaseSourceDescriptor)
void TnxFieldSourceDescriptor::LoadFromReader(TnxReader& aReader) {
  TnxBaseSourceDescriptor::LoadFromReader(aReader);
  aReader.ExpectOne();
  // Follows the base part: a version 2 source is stored as header, 2, the skip flag, 1, field
  // number.
  fsdFieldNumber = aReader.ReadInteger();
}

NX_CTOR(TnxBaseActionDescriptor, TnxDictionaryItem)
void TnxBaseActionDescriptor::LoadFromReader(TnxReader& aReader) {
  ReadItemHeader(aReader);
  // Uses the same layout rule as the source descriptor. The subclasses made by NX_ACTION then
  // consume one more version integer and have no fields of their own.
  badVersion = aReader.ReadInteger();
  badSkipOnNull = badVersion >= 2 ? aReader.ReadBoolean() : false;
}

NX_CTOR(TnxReferenceDescriptor, TnxDictionaryItem)
void TnxReferenceDescriptor::LoadFromReader(TnxReader& aReader) {
  ReadItemHeader(aReader);
  aReader.ExpectOne();
  // The cursor's class name is stored ahead of the reference body, so only the caller can create
  // the object. Loading a reference that was not given a cursor ends here, before the cursor's
  // body is read.
  if (!rdTargetCursor) RaiseIncompatibleStream();
  rdTargetCursor->LoadFromReader(aReader);
  rdTargetIndex = aReader.ReadString();
  rdSources.clear();
  // Sources come first and actions second, as two separate lists. Both run until EndOfList is true
  // and have no stored count, so the class name read at the top of each pass is the start of the
  // next item.
  aReader.ReadListBegin();
  while (!aReader.EndOfList()) {
    const TnxDescriptorClass& cls = ReadClassName(aReader, F::Source, "SourceDescriptor");
    auto source = CreateDescriptor<TnxBaseSourceDescriptor>(cls, this, "SourceDescriptor");
    // The source reads its own body through the virtual call, so a source class with more fields
    // needs no change in this loop.
    source->LoadFromReader(aReader);
    rdSources.push_back(std::move(source));
  }
  // The old actions are dropped only now, after the sources have loaded. The cursor is not reset
  // in this method because the caller has just supplied it.
  rdActions.clear();
  aReader.ReadListBegin();
  while (!aReader.EndOfList()) {
    const TnxDescriptorClass& cls = ReadClassName(aReader, F::Action, "ActionDescriptor");
    auto action = CreateDescriptor<TnxBaseActionDescriptor>(cls, this, "ActionDescriptor");
    action->LoadFromReader(aReader);
    rdActions.push_back(std::move(action));
  }
}

NX_CTOR(TnxRefIntegrityDescriptor, TnxBaseCustomDescriptor)
void TnxRefIntegrityDescriptor::LoadFromReader(TnxReader& aReader) {
  ReadItemHeader(aReader);
  aReader.ExpectOne();
  // Existing references are released with whatever they own before the list is read, so a second
  // load does not append to the first.
  ridReferences.clear();
  aReader.ReadListBegin();
  while (!aReader.EndOfList()) {
    const TnxDescriptorClass& cls = ReadClassName(aReader, F::Reference, "ReferenceDescriptor");
    // Both class names come before the reference body: reference class, cursor class, then the
    // body, which has the cursor's body inside it. Swapping these two reads would check each name
    // against the wrong family.
    const TnxDescriptorClass& cursorCls = ReadClassName(aReader, F::TargetCursor, "TargetCursorDescriptor");
    auto reference = CreateDescriptor<TnxReferenceDescriptor>(cls, this, "ReferenceDescriptor");
    // The cursor's parent is the reference, not this descriptor, so the reference must exist
    // first. The assignment must also come before LoadFromReader, which refuses a reference
    // without a cursor.
    reference->rdTargetCursor =
        CreateDescriptor<TnxBaseTargetCursorDescriptor>(cursorCls, reference.get(), "TargetCursorDescriptor");
    reference->LoadFromReader(aReader);
    ridReferences.push_back(std::move(reference));
  }
}

// --- auditing ----------------------------------------------------------------------------------

NX_CTOR(TnxAuditDescriptor, TnxBaseCustomDescriptor)
void TnxAuditDescriptor::LoadFromReader(TnxReader& aReader) {
  ReadItemHeader(aReader);
  // The accepted range is 1 to 2, and the version decides how many flags the list below holds.
  adVersion = aReader.ReadVersion(1, 2);
  // The flags sit between list markers. Version 1 stores one flag and version 2 stores two, so the
  // version 2 read must be skipped for version 1 or the end marker would be taken for a flag.
  aReader.ReadListBegin();
  adUseAudit = aReader.ReadBoolean();
  adIncludeBlobFields = adVersion == 2 ? aReader.ReadBoolean() : false;
  aReader.ReadListEnd();
}

// --- full-text ---------------------------------------------------------------------------------

NX_CTOR(TnxFulltextDictionaryItem, TnxDictionaryItem)
void TnxFulltextDictionaryItem::LoadFromReader(TnxReader& aReader) {
  // First step of every full-text body. The subclasses add their parts after it, level by level.
  ReadItemHeader(aReader);
  aReader.ExpectOne();
}

NX_CTOR(TnxFulltextIndexDictionaryItem, TnxFulltextDictionaryItem)
void TnxFulltextIndexDictionaryItem::LoadFromReader(TnxReader& aReader) {
  TnxFulltextDictionaryItem::LoadFromReader(aReader);
  aReader.ExpectOne();
}

NX_CTOR(TnxNumberedFulltextIndexDictionaryItem, TnxFulltextIndexDictionaryItem)
void TnxNumberedFulltextIndexDictionaryItem::LoadFromReader(TnxReader& aReader) {
  TnxFulltextIndexDictionaryItem::LoadFromReader(aReader);
  aReader.ExpectOne();
  // Confirms that the item sits where the holder put it. A hub's second entry must store 1, and a
  // directly owned hub must store 0. The holder therefore sets nfidiNumber before calling
  // LoadFromReader.
  if (aReader.ReadInteger() != nfidiNumber) RaiseIncompatibleStream();
}

NX_CTOR(TnxBaseTokenSourceDescriptor, TnxNumberedFulltextIndexDictionaryItem)
void TnxBaseTokenSourceDescriptor::LoadFromReader(TnxReader& aReader) {
  TnxNumberedFulltextIndexDictionaryItem::LoadFromReader(aReader);
  // This level has no data beyond its version integer. Filters and extractors share it; token
  // indexes do not derive from it and so do not store it.
  aReader.ExpectOne();
}

NX_CTOR(TnxBaseTokenFilterDescriptor, TnxBaseTokenSourceDescriptor)
void TnxBaseTokenFilterDescriptor::LoadFromReader(TnxReader& aReader) {
  TnxBaseTokenSourceDescriptor::LoadFromReader(aReader);
  aReader.ExpectOne();
}

NX_CTOR(TnxTokenFilterHubDescriptor, TnxBaseTokenFilterDescriptor)
TnxTokenFilterHubDescriptor::~TnxTokenFilterHubDescriptor() = default;
void TnxTokenFilterHubDescriptor::LoadFromReader(TnxReader& aReader) {
  // The base chain runs first, so an owned filter hub is stored as header, 1, 1, 1, 0, 1, 1, then
  // the 1 read below and the entry list. The 0 is its position number.
  TnxBaseTokenFilterDescriptor::LoadFromReader(aReader);
  aReader.ExpectOne();
  // Passes true, so an unnamed filter is accepted under the name "Default". The extractor hub
  // passes false.
  ReadHubEntries(aReader, this, tfhdTokenFilters, F::TokenFilter, "TokenFilterDescriptor", true);
}

NX_CTOR(TnxBaseTokenExtractorDescriptor, TnxBaseTokenSourceDescriptor)
void TnxBaseTokenExtractorDescriptor::LoadFromReader(TnxReader& aReader) {
  TnxBaseTokenSourceDescriptor::LoadFromReader(aReader);
  aReader.ExpectOne();
  // The old hub is released first. If reading the new one throws, the pointer stays null and does
  // not keep filters from an earlier load.
  btedTokenFilterHub.reset();
  // Every extractor owns a filter hub, the extractor hub included. It lies between the base part
  // and the subclass fields, so subclasses must call this method before reading their own data.
  btedTokenFilterHub = ReadOwnedHub<TnxTokenFilterHubDescriptor>(aReader, this);
}

NX_CTOR(TnxTokenExtractorHubDescriptor, TnxBaseTokenExtractorDescriptor)
void TnxTokenExtractorHubDescriptor::LoadFromReader(TnxReader& aReader) {
  TnxBaseTokenExtractorDescriptor::LoadFromReader(aReader);
  aReader.ExpectOne();
  // By now the hub's own filter hub has been read by the base call. The entries follow, and each
  // of them brings another filter hub in its own body.
  ReadHubEntries(aReader, this, tehdTokenExtractors, F::TokenExtractor, "TokenExtractorDescriptor", false);
}

NX_CTOR(TnxFieldTokenExtractorDescriptor, TnxBaseTokenExtractorDescriptor)
void TnxFieldTokenExtractorDescriptor::LoadFromReader(TnxReader& aReader) {
  TnxBaseTokenExtractorDescriptor::LoadFromReader(aReader);
  aReader.ExpectOne();
  // Comes after the whole filter hub, not next to the position number: header, 1, 1, 1, number, 1,
  // 1, filter hub, 1, field number.
  ftedFieldNumber = aReader.ReadInteger();
}

NX_CTOR(TnxBaseSeparatorTokenFilterDescriptor, TnxBaseTokenFilterDescriptor)
void TnxBaseSeparatorTokenFilterDescriptor::LoadFromReader(TnxReader& aReader) {
  TnxBaseTokenFilterDescriptor::LoadFromReader(aReader);
  aReader.ExpectOne();
  // Stored before the subclass part, so both separator filters have the distance in the same
  // place.
  bstfsSeparatorDistance = aReader.ReadInteger();
}

NX_CTOR(TnxWideCharSeparatorTokenFilterDescriptor, TnxBaseSeparatorTokenFilterDescriptor)
void TnxWideCharSeparatorTokenFilterDescriptor::LoadFromReader(TnxReader& aReader) {
  TnxBaseSeparatorTokenFilterDescriptor::LoadFromReader(aReader);
  aReader.ExpectOne();
  // The character is stored as an integer and narrowed to one UTF-16 unit; a stored 59 becomes a
  // semicolon.
  wcstfsSeparatorChar = static_cast<char16_t>(aReader.ReadInteger());
}

NX_CTOR(TnxCategorySeparatorTokenFilterDescriptor, TnxBaseSeparatorTokenFilterDescriptor)
void TnxCategorySeparatorTokenFilterDescriptor::LoadFromReader(TnxReader& aReader) {
  TnxBaseSeparatorTokenFilterDescriptor::LoadFromReader(aReader);
  aReader.ExpectOne();
  // A raw block of 7 bytes that fills the whole array. HasCategory depends on this byte order.
  aReader.ReadRaw(cstfsSeparatorCategories, kCharacterCategorySetBytes);
}

NX_CTOR(TnxBaseLocaleMappingTokenFilterDescriptor, TnxBaseTokenFilterDescriptor)
void TnxBaseLocaleMappingTokenFilterDescriptor::LoadFromReader(TnxReader& aReader) {
  TnxBaseTokenFilterDescriptor::LoadFromReader(aReader);
  // The lowercase and uppercase filters do not override this method, so for them the body ends
  // here. The custom filter goes on with a further version integer and its flags.
  aReader.ExpectOne();
}
NX_CTOR(TnxLowercaseLocaleMappingTokenFilterDescriptor, TnxBaseLocaleMappingTokenFilterDescriptor)
NX_CTOR(TnxUppercaseLocaleMappingTokenFilterDescriptor, TnxBaseLocaleMappingTokenFilterDescriptor)
NX_CTOR(TnxCustomLocaleMappingTokenFilterDescriptor, TnxBaseLocaleMappingTokenFilterDescriptor)
void TnxCustomLocaleMappingTokenFilterDescriptor::LoadFromReader(TnxReader& aReader) {
  TnxBaseLocaleMappingTokenFilterDescriptor::LoadFromReader(aReader);
  aReader.ExpectOne();
  // The flags are kept as the stored integer and are not interpreted while loading.
  clmtfdFlags = aReader.ReadInteger();
}

NX_CTOR(TnxBaseFoldStringTokenFilterDescriptor, TnxBaseTokenFilterDescriptor)
void TnxBaseFoldStringTokenFilterDescriptor::LoadFromReader(TnxReader& aReader) {
  TnxBaseTokenFilterDescriptor::LoadFromReader(aReader);
  // The precompose and decompose filters also end here, with no version integer of their own. An
  // extra read for them would take the first value of whatever follows.
  aReader.ExpectOne();
}
NX_CTOR(TnxPreComposeFoldStringTokenFilterDescriptor, TnxBaseFoldStringTokenFilterDescriptor)
NX_CTOR(TnxDecomposeFoldStringTokenFilterDescriptor, TnxBaseFoldStringTokenFilterDescriptor)
NX_CTOR(TnxCustomFoldStringTokenFilterDescriptor, TnxBaseFoldStringTokenFilterDescriptor)
void TnxCustomFoldStringTokenFilterDescriptor::LoadFromReader(TnxReader& aReader) {
  TnxBaseFoldStringTokenFilterDescriptor::LoadFromReader(aReader);
  aReader.ExpectOne();
  // Only the custom variant stores flags; for the other two the class itself is the whole setting.
  cfstfdFlags = aReader.ReadInteger();
}

NX_CTOR(TnxStringReplaceTokenFilterDescriptor, TnxBaseTokenFilterDescriptor)
void TnxStringReplaceTokenFilterDescriptor::LoadFromReader(TnxReader& aReader) {
  TnxBaseTokenFilterDescriptor::LoadFromReader(aReader);
  aReader.ExpectOne();
  int32_t count = aReader.ReadInteger();
  // The count is stored ahead of the list, so a negative one can be refused before the old items
  // are cleared.
  if (count < 0) RaiseIncompatibleStream();
  srtfdItems.clear();
  aReader.ReadListBegin();
  // The count drives this loop, not EndOfList. With a count of 0 no item is read, but both list
  // markers are still consumed.
  for (int32_t i = 0; i < count; ++i) {
    TnxStringReplaceTokenFilterItem item;
    item.srtfiOldPattern = aReader.ReadString();
    item.srtfiNewPattern = aReader.ReadString();
    item.srtfiReplaceKind = aReader.ReadInteger();
    item.srtfiIgnoreCase = aReader.ReadBoolean();
    srtfdItems.push_back(std::move(item));
  }
  // Called right after the last counted item, so the end marker has to stand exactly there for
  // count and list to agree.
  aReader.ReadListEnd();
}

NX_CTOR(TnxBaseTokenIndexDescriptor, TnxNumberedFulltextIndexDictionaryItem)
void TnxBaseTokenIndexDescriptor::LoadFromReader(TnxReader& aReader) {
  TnxNumberedFulltextIndexDictionaryItem::LoadFromReader(aReader);
  aReader.ExpectOne();
  // Works as in the extractor base: the old hub goes first, so a failed read leaves a null pointer
  // and not old filters.
  btidTokenFilterHub.reset();
  btidTokenFilterHub = ReadOwnedHub<TnxTokenFilterHubDescriptor>(aReader, this);
}

NX_CTOR(TnxTokenIndexHubDescriptor, TnxBaseTokenIndexDescriptor)
void TnxTokenIndexHubDescriptor::LoadFromReader(TnxReader& aReader) {
  TnxBaseTokenIndexDescriptor::LoadFromReader(aReader);
  aReader.ExpectOne();
  // The index hub owns a filter hub through its base and then lists the token indexes, where an
  // unnamed one becomes "Default".
  ReadHubEntries(aReader, this, tihdTokenIndexes, F::TokenIndex, "TokenIndexDescriptor", true);
}

NX_CTOR(TnxBitArrayTokenIndexDescriptor, TnxBaseTokenIndexDescriptor)
void TnxBitArrayTokenIndexDescriptor::LoadFromReader(TnxReader& aReader) {
  TnxBaseTokenIndexDescriptor::LoadFromReader(aReader);
  aReader.ExpectOne();
  // One integer and three flags in fixed order. They follow the filter hub that the base call has
  // already read.
  batidMaxTokenSize = aReader.ReadInteger();
  batidPerFieldIndex = aReader.ReadBoolean();
  batidPerLocationIndex = aReader.ReadBoolean();
  batidSegmentIndex = aReader.ReadBoolean();
}

NX_CTOR(TnxMainIndexTokenIndexDescriptor, TnxBaseTokenIndexDescriptor)
void TnxMainIndexTokenIndexDescriptor::LoadFromReader(TnxReader& aReader) {
  TnxBaseTokenIndexDescriptor::LoadFromReader(aReader);
  aReader.ExpectOne();
  // The index is kept as a number; it is not resolved to an index object during loading.
  mitidMainIndexNumber = aReader.ReadInteger();
  mitidIgnoreCase = aReader.ReadBoolean();
}

NX_CTOR(TnxFulltextIndexDescriptor, TnxFulltextDictionaryItem)
void TnxFulltextIndexDescriptor::LoadFromReader(TnxReader& aReader) {
  // The base is the plain full-text item, not the numbered one, so no position number is read for
  // a full-text index. Its name and location come from the list that holds it.
  TnxFulltextDictionaryItem::LoadFromReader(aReader);
  aReader.ExpectOne();
  // All three hubs are released before the first is read. If the second read throws, the first hub
  // is new and the other two are null, never a mix of old and new.
  fidTokenExtractorHub.reset();
  fidTokenFilterHub.reset();
  fidTokenIndexHub.reset();
  // The order extractors, filters, indexes is the stored order. Each hub is owned directly, so
  // each must carry the number 0.
  fidTokenExtractorHub = ReadOwnedHub<TnxTokenExtractorHubDescriptor>(aReader, this);
  fidTokenFilterHub = ReadOwnedHub<TnxTokenFilterHubDescriptor>(aReader, this);
  fidTokenIndexHub = ReadOwnedHub<TnxTokenIndexHubDescriptor>(aReader, this);
}

NX_CTOR(TnxFulltextDescriptor, TnxBaseCustomDescriptor)
void TnxFulltextDescriptor::LoadFromReader(TnxReader& aReader) {
  ReadItemHeader(aReader);
  aReader.ExpectOne();
  ftdFulltextIndices.clear();
  aReader.ReadListBegin();
  while (!aReader.EndOfList()) {
    // Here the class name comes before the entry name, while in a hub the entry name comes first.
    // The two loops cannot be merged without handling that difference.
    const TnxDescriptorClass& cls = ReadClassName(aReader, F::FulltextIndex, "FulltextIndexDescriptor");
    std::string name = aReader.ReadString();
    int32_t location = aReader.ReadInteger();
    // T is spelled out because it cannot be deduced from a lambda. The lambda captures nothing and
    // so converts to the plain function pointer that CheckEntryName takes.
    name = CheckEntryName<std::unique_ptr<TnxFulltextIndexDescriptor>>(
        name, true, ftdFulltextIndices,
        [](const std::unique_ptr<TnxFulltextIndexDescriptor>& e) { return e->fidName; });
    auto index = CreateDescriptor<TnxFulltextIndexDescriptor>(cls, this, "FulltextIndexDescriptor");
    // Name and location are stored outside the index body, so they are filled in here; the index's
    // own LoadFromReader does not touch them.
    index->fidName = name;
    index->fidLocationIndexNumber = location;
    index->LoadFromReader(aReader);
    ftdFulltextIndices.push_back(std::move(index));
  }
  ftdBlobDescriptor.reset();
  // Follows the index list and may be missing. The old descriptor is released before the read, so
  // a failure here leaves none.
  ftdBlobDescriptor = ReadOptionalPart<TnxBaseBlobDescriptor>(aReader, this, F::Blob, "BlobDescriptor");
  ftdIndicesDescriptor.reset();
  // A Boolean tells whether an indices part follows. When it is False nothing more is read and the
  // pointer stays null from the reset above.
  if (aReader.ReadBoolean()) {
    TnxReader::TNesting nesting(aReader);
    const TnxDescriptorClass& cls = ReadClassName(aReader, F::Indices, "IndicesDescriptor");
    ftdIndicesDescriptor = CreateDescriptor<TnxBaseIndicesDescriptor>(cls, this, "IndicesDescriptor");
    // The qualified name switches off virtual dispatch: only the base class's body is read, even
    // when the created class overrides LoadFromReader. A plain call would run the override.
    ftdIndicesDescriptor->TnxBaseIndicesDescriptor::LoadFromReader(aReader);
  }
}

}  // namespace nx::structure
