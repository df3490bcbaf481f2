// Descriptors of features that reading records does not use but a stored dictionary may carry:
// referential integrity, auditing and full-text indexing (entries of a table's custom list).
// The dictionary reads and keeps them so that the parts stored after them can be reached; their
// engines are not part of this system.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/structure/nxsdCustomDescriptors.h"
#include "engine/structure/nxsdIndexDescriptors.h"
#include "engine/structure/nxsdStorageDescriptors.h"

namespace nx::structure {

// Every class of this header, for the registry.
std::vector<const TnxDescriptorClass*> OptionalDescriptorClasses();

// --- referential integrity --------------------------------------------------------------------

class TnxBaseTargetCursorDescriptor : public TnxDictionaryItem {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxBaseTargetCursorDescriptor(TnxDictionaryItem* aParent = nullptr);
  void LoadFromReader(TnxReader& aReader) override;
};

// Has no fields: the stored class name alone tells it from the other cursor kinds.
class TnxCloneTargetCursorDescriptor : public TnxBaseTargetCursorDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxCloneTargetCursorDescriptor(TnxDictionaryItem* aParent = nullptr);
  void LoadFromReader(TnxReader& aReader) override;
};

// Names its target table directly and, from version 2 on, can carry a password for it.
class TnxTableTargetCursorDescriptor : public TnxBaseTargetCursorDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxTableTargetCursorDescriptor(TnxDictionaryItem* aParent = nullptr);
  // Starts at 2, the newest layout that LoadFromReader accepts, and is overwritten by the stored
  // version.
  int32_t ttcVersion = 2;
  std::string ttcTableName;
  // Empty when the stored version is 1, since that layout has no password.
  std::string ttcPassword;
  void LoadFromReader(TnxReader& aReader) override;
};

// Also holds a table name, but in a layout with a fixed version and no password.
class TnxRelativeTargetCursorDescriptor : public TnxBaseTargetCursorDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxRelativeTargetCursorDescriptor(TnxDictionaryItem* aParent = nullptr);
  std::string rtcTableName;
  void LoadFromReader(TnxReader& aReader) override;
};

// Base for the entries of a reference's source list, which are created by their stored class name.
class TnxBaseSourceDescriptor : public TnxDictionaryItem {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxBaseSourceDescriptor(TnxDictionaryItem* aParent = nullptr);
  int32_t bsdVersion = 1;
  // Present in the stream from version 2 on; false for version 1.
  bool bsdSkipOnNull = false;
  void LoadFromReader(TnxReader& aReader) override;
};

// The source is given as a field number and not as a field name.
class TnxFieldSourceDescriptor : public TnxBaseSourceDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxFieldSourceDescriptor(TnxDictionaryItem* aParent = nullptr);
  int32_t fsdFieldNumber = 0;
  void LoadFromReader(TnxReader& aReader) override;
};

// Base for the entries of a reference's action list. It has its own version and flag, separate
// from those of a source.
class TnxBaseActionDescriptor : public TnxDictionaryItem {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxBaseActionDescriptor(TnxDictionaryItem* aParent = nullptr);
  int32_t badVersion = 1;
  bool badSkipOnNull = false;
  void LoadFromReader(TnxReader& aReader) override;
};

// The nine actions differ only in their class, so which action applies is known from the object's
// type and not from a field. Each needs a matching NX_ACTION row in the source file.
#define NX_DECLARE_ACTION(Name)                                  \
  class Name : public TnxBaseActionDescriptor {                  \
    NX_DESCRIPTOR_CLASS()                                        \
  public:                                                        \
    explicit Name(TnxDictionaryItem* aParent = nullptr);         \
    void LoadFromReader(TnxReader& aReader) override;            \
  };
NX_DECLARE_ACTION(TnxCascadeDeleteActionDescriptor)
NX_DECLARE_ACTION(TnxClearDeleteActionDescriptor)
NX_DECLARE_ACTION(TnxSetDefaultDeleteActionDescriptor)
NX_DECLARE_ACTION(TnxBlockDeleteActionDescriptor)
NX_DECLARE_ACTION(TnxCascadeModifyActionDescriptor)
NX_DECLARE_ACTION(TnxClearModifyActionDescriptor)
NX_DECLARE_ACTION(TnxSetDefaultModifyActionDescriptor)
NX_DECLARE_ACTION(TnxBlockModifyActionDescriptor)
NX_DECLARE_ACTION(TnxTargetRequiredActionDescriptor)
#undef NX_DECLARE_ACTION

class TnxReferenceDescriptor : public TnxDictionaryItem {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxReferenceDescriptor(TnxDictionaryItem* aParent = nullptr);
  // Owned by the reference. Its class name precedes the reference body in the stream, which is why
  // the owner creates it.
  std::unique_ptr<TnxBaseTargetCursorDescriptor> rdTargetCursor;  // set before the body is read
  std::string rdTargetIndex;
  // The entries keep their stored order, and the vector owns them. Loading again replaces them.
  std::vector<std::unique_ptr<TnxBaseSourceDescriptor>> rdSources;
  std::vector<std::unique_ptr<TnxBaseActionDescriptor>> rdActions;
  void LoadFromReader(TnxReader& aReader) override;
};

// Owns the references of one table's custom entry. Each reference in turn owns its cursor, sources
// and actions, so destroying this object frees the whole tree.
class TnxRefIntegrityDescriptor : public TnxBaseCustomDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxRefIntegrityDescriptor(TnxDictionaryItem* aParent = nullptr);
  std::vector<std::unique_ptr<TnxReferenceDescriptor>> ridReferences;
  // Taken from the vector on each call, so it cannot drift from the list.
  int32_t ridReferenceCount() const { return static_cast<int32_t>(ridReferences.size()); }
  void LoadFromReader(TnxReader& aReader) override;
};

// --- auditing ---------------------------------------------------------------------------------

class TnxAuditDescriptor : public TnxBaseCustomDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxAuditDescriptor(TnxDictionaryItem* aParent = nullptr);
  int32_t adVersion = 2;
  bool adUseAudit = false;
  // Stored from version 2 on; a version 1 record leaves it false.
  bool adIncludeBlobFields = false;
  void LoadFromReader(TnxReader& aReader) override;
};

// --- full-text --------------------------------------------------------------------------------

// Base of every full-text descriptor: header; Integer = 1.
class TnxFulltextDictionaryItem : public TnxDictionaryItem {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxFulltextDictionaryItem(TnxDictionaryItem* aParent = nullptr);
  void LoadFromReader(TnxReader& aReader) override;
};

// Adds one more version integer and no fields. The position number comes in at the next level
// down.
class TnxFulltextIndexDictionaryItem : public TnxFulltextDictionaryItem {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxFulltextIndexDictionaryItem(TnxDictionaryItem* aParent = nullptr);
  void LoadFromReader(TnxReader& aReader) override;
};

// Full-text item with its position in the hub that holds it (0 when owned directly).
class TnxNumberedFulltextIndexDictionaryItem : public TnxFulltextIndexDictionaryItem {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxNumberedFulltextIndexDictionaryItem(TnxDictionaryItem* aParent = nullptr);
  // Set by the holder before LoadFromReader, which compares it with the stored number and does not
  // assign it.
  int32_t nfidiNumber = 0;
  // ...; Integer = 1; Integer number that must equal nfidiNumber (else 15498).
  void LoadFromReader(TnxReader& aReader) override;
};

class TnxTokenFilterHubDescriptor;

// Common base of filters and extractors, which lets both share one stored prefix that ends with
// this level's version integer.
class TnxBaseTokenSourceDescriptor : public TnxNumberedFulltextIndexDictionaryItem {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxBaseTokenSourceDescriptor(TnxDictionaryItem* aParent = nullptr);
  void LoadFromReader(TnxReader& aReader) override;
};

// Base of the filter hub and of the single filters alike, so either can be an entry in a filter
// hub.
class TnxBaseTokenFilterDescriptor : public TnxBaseTokenSourceDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxBaseTokenFilterDescriptor(TnxDictionaryItem* aParent = nullptr);
  void LoadFromReader(TnxReader& aReader) override;
};

// A named entry of a hub.
template <class T>
struct TnxHubEntry {
  // Unique within its hub without regard to case. The name is kept here and not in the item, since
  // it is stored outside the item's body.
  std::string Name;
  // Owned through a pointer, so the item's address stays the same when the hub's vector grows or
  // moves its entries.
  std::unique_ptr<T> Item;
};

// Being a filter itself, a hub can be used wherever one filter is expected and can hold further
// hubs. It owns no second filter hub, unlike extractors and token indexes.
class TnxTokenFilterHubDescriptor : public TnxBaseTokenFilterDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxTokenFilterHubDescriptor(TnxDictionaryItem* aParent = nullptr);
  ~TnxTokenFilterHubDescriptor() override;
  // An entry's index is also its position number: tfhdTokenFilters[2] was loaded with nfidiNumber
  // 2. Reordering the vector alone would break that match.
  std::vector<TnxHubEntry<TnxBaseTokenFilterDescriptor>> tfhdTokenFilters;
  void LoadFromReader(TnxReader& aReader) override;
};

// Every extractor owns a filter hub of its own, so filters can be set for one extractor apart from
// those of the full-text index.
class TnxBaseTokenExtractorDescriptor : public TnxBaseTokenSourceDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxBaseTokenExtractorDescriptor(TnxDictionaryItem* aParent = nullptr);
  std::unique_ptr<TnxTokenFilterHubDescriptor> btedTokenFilterHub;
  void LoadFromReader(TnxReader& aReader) override;
};

// An extractor made of named extractors. It has the inherited filter hub for itself, besides the
// ones its entries own.
class TnxTokenExtractorHubDescriptor : public TnxBaseTokenExtractorDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxTokenExtractorHubDescriptor(TnxDictionaryItem* aParent = nullptr);
  // Names are required here: an empty one is not replaced by "Default".
  std::vector<TnxHubEntry<TnxBaseTokenExtractorDescriptor>> tehdTokenExtractors;
  void LoadFromReader(TnxReader& aReader) override;
};

// Refers to its field by number; the number is stored after the inherited filter hub.
class TnxFieldTokenExtractorDescriptor : public TnxBaseTokenExtractorDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxFieldTokenExtractorDescriptor(TnxDictionaryItem* aParent = nullptr);
  int32_t ftedFieldNumber = 0;
  void LoadFromReader(TnxReader& aReader) override;
};

// Holds the distance shared by both separator filters, which differ in how they say what a
// separator is.
class TnxBaseSeparatorTokenFilterDescriptor : public TnxBaseTokenFilterDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxBaseSeparatorTokenFilterDescriptor(TnxDictionaryItem* aParent = nullptr);
  int32_t bstfsSeparatorDistance = 0;
  void LoadFromReader(TnxReader& aReader) override;
};

class TnxWideCharSeparatorTokenFilterDescriptor : public TnxBaseSeparatorTokenFilterDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxWideCharSeparatorTokenFilterDescriptor(TnxDictionaryItem* aParent = nullptr);
  // A single UTF-16 unit, so a character that needs a surrogate pair does not fit. The default is
  // a space.
  char16_t wcstfsSeparatorChar = u' ';
  void LoadFromReader(TnxReader& aReader) override;
};

// Bit i of byte i div 8 set = TnxCharacterCategory member i (55 members, ccLetterUppercase = 0).
inline constexpr size_t kCharacterCategorySetBytes = 7;

// Describes separators as a set of character categories and not as one character.
class TnxCategorySeparatorTokenFilterDescriptor : public TnxBaseSeparatorTokenFilterDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxCategorySeparatorTokenFilterDescriptor(TnxDictionaryItem* aParent = nullptr);
  uint8_t cstfsSeparatorCategories[kCharacterCategorySetBytes] = {};
  bool HasCategory(int aMember) const {
    // Members outside 0 to 54 give false without touching the array. Member 10 is looked up as
    // byte 10 / 8 = 1, bit 10 % 8 = 2. The 7 bytes hold 56 bits, so the top bit of the last byte
    // belongs to no member and is never looked at.
    return aMember >= 0 && aMember < 55 && (cstfsSeparatorCategories[aMember / 8] >> (aMember % 8)) & 1;
  }
  void LoadFromReader(TnxReader& aReader) override;
};

class TnxBaseLocaleMappingTokenFilterDescriptor : public TnxBaseTokenFilterDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxBaseLocaleMappingTokenFilterDescriptor(TnxDictionaryItem* aParent = nullptr);
  void LoadFromReader(TnxReader& aReader) override;
};

// Inherits LoadFromReader unchanged, because its stored body has nothing after the base part.
class TnxLowercaseLocaleMappingTokenFilterDescriptor : public TnxBaseLocaleMappingTokenFilterDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxLowercaseLocaleMappingTokenFilterDescriptor(TnxDictionaryItem* aParent = nullptr);
};

class TnxUppercaseLocaleMappingTokenFilterDescriptor : public TnxBaseLocaleMappingTokenFilterDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxUppercaseLocaleMappingTokenFilterDescriptor(TnxDictionaryItem* aParent = nullptr);
};

// The one locale mapping filter with data of its own, and therefore with its own LoadFromReader.
class TnxCustomLocaleMappingTokenFilterDescriptor : public TnxBaseLocaleMappingTokenFilterDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxCustomLocaleMappingTokenFilterDescriptor(TnxDictionaryItem* aParent = nullptr);
  int32_t clmtfdFlags = 0;
  void LoadFromReader(TnxReader& aReader) override;
};

class TnxBaseFoldStringTokenFilterDescriptor : public TnxBaseTokenFilterDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxBaseFoldStringTokenFilterDescriptor(TnxDictionaryItem* aParent = nullptr);
  void LoadFromReader(TnxReader& aReader) override;
};

// Like the lowercase and uppercase filters, it adds no stored data and relies on the inherited
// loader.
class TnxPreComposeFoldStringTokenFilterDescriptor : public TnxBaseFoldStringTokenFilterDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxPreComposeFoldStringTokenFilterDescriptor(TnxDictionaryItem* aParent = nullptr);
};

class TnxDecomposeFoldStringTokenFilterDescriptor : public TnxBaseFoldStringTokenFilterDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxDecomposeFoldStringTokenFilterDescriptor(TnxDictionaryItem* aParent = nullptr);
};

// Stores its folding as flags, where the two fixed variants express it by their class.
class TnxCustomFoldStringTokenFilterDescriptor : public TnxBaseFoldStringTokenFilterDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxCustomFoldStringTokenFilterDescriptor(TnxDictionaryItem* aParent = nullptr);
  int32_t cfstfdFlags = 0;
  void LoadFromReader(TnxReader& aReader) override;
};

// One replacement rule; the loader reads its members in the order declared here.
struct TnxStringReplaceTokenFilterItem {
  std::string srtfiOldPattern;
  std::string srtfiNewPattern;
  int32_t srtfiReplaceKind = 0;
  bool srtfiIgnoreCase = false;
};

class TnxStringReplaceTokenFilterDescriptor : public TnxBaseTokenFilterDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxStringReplaceTokenFilterDescriptor(TnxDictionaryItem* aParent = nullptr);
  // Kept in stored order. The count in the stream is not kept, as the vector's size gives it.
  std::vector<TnxStringReplaceTokenFilterItem> srtfdItems;
  void LoadFromReader(TnxReader& aReader) override;
};

// Derives from the numbered item directly and not from the token source, so its stored prefix is
// one version integer shorter than a filter's at the same level.
class TnxBaseTokenIndexDescriptor : public TnxNumberedFulltextIndexDictionaryItem {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxBaseTokenIndexDescriptor(TnxDictionaryItem* aParent = nullptr);
  std::unique_ptr<TnxTokenFilterHubDescriptor> btidTokenFilterHub;
  void LoadFromReader(TnxReader& aReader) override;
};

// Repeats the hub pattern for token indexes: it is an index itself, owns a filter hub and holds
// named entries that may be hubs.
class TnxTokenIndexHubDescriptor : public TnxBaseTokenIndexDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxTokenIndexHubDescriptor(TnxDictionaryItem* aParent = nullptr);
  std::vector<TnxHubEntry<TnxBaseTokenIndexDescriptor>> tihdTokenIndexes;
  void LoadFromReader(TnxReader& aReader) override;
};

// Its size limit and three flags follow the inherited filter hub in the stream.
class TnxBitArrayTokenIndexDescriptor : public TnxBaseTokenIndexDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxBitArrayTokenIndexDescriptor(TnxDictionaryItem* aParent = nullptr);
  int32_t batidMaxTokenSize = 0;
  bool batidPerFieldIndex = false;
  bool batidPerLocationIndex = false;
  bool batidSegmentIndex = false;
  void LoadFromReader(TnxReader& aReader) override;
};

// Points to a main index by number and does not own that index.
class TnxMainIndexTokenIndexDescriptor : public TnxBaseTokenIndexDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxMainIndexTokenIndexDescriptor(TnxDictionaryItem* aParent = nullptr);
  int32_t mitidMainIndexNumber = 0;
  bool mitidIgnoreCase = false;
  void LoadFromReader(TnxReader& aReader) override;
};

class TnxFulltextIndexDescriptor : public TnxFulltextDictionaryItem {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxFulltextIndexDescriptor(TnxDictionaryItem* aParent = nullptr);
  // Filled in by TnxFulltextDescriptor, as is the location number, before the body is loaded.
  // Empty stored names arrive here as "Default".
  std::string fidName;
  int32_t fidLocationIndexNumber = 0;
  // After a complete load all three hubs are set, even when their lists are empty, because their
  // bodies are not optional.
  std::unique_ptr<TnxTokenExtractorHubDescriptor> fidTokenExtractorHub;
  std::unique_ptr<TnxTokenFilterHubDescriptor> fidTokenFilterHub;
  std::unique_ptr<TnxTokenIndexHubDescriptor> fidTokenIndexHub;
  void LoadFromReader(TnxReader& aReader) override;
};

class TnxFulltextDescriptor : public TnxBaseCustomDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxFulltextDescriptor(TnxDictionaryItem* aParent = nullptr);
  // Names are unique without regard to case, and an entry is added only after its body has loaded.
  std::vector<std::unique_ptr<TnxFulltextIndexDescriptor>> ftdFulltextIndices;
  // Null when the stored dictionary has no such part. The same holds for the indices descriptor
  // below, so both need a check before use.
  std::unique_ptr<TnxBaseBlobDescriptor> ftdBlobDescriptor;
  std::unique_ptr<TnxBaseIndicesDescriptor> ftdIndicesDescriptor;
  void LoadFromReader(TnxReader& aReader) override;
};

}  // namespace nx::structure
