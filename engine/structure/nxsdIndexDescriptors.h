// Descriptors of a table's indexes: the indices descriptor (engine, index list, default index),
// each index (engine, file, duplicates rule, key), the key descriptors (reference key, composite
// keys with their key fields, the token keys of full-text indexes) and stored key filters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/structure/nxsdDictionaryItem.h"

namespace nx::structure {

enum TnxIndexDups : int32_t { idNone = 0, idNull = 1, idAll = 2 };
enum TnxNullBehaviour : int32_t { nbTop = 0, nbBottom, nbAsAscend, nbFilterNull, nbFilterNonNull };

// The identifier of a null behaviour ("nbTop"), and its value from an identifier (letter case
// ignored); false when the text names none.
const char* NullBehaviourIdentifier(TnxNullBehaviour aValue);
bool NullBehaviourFromIdentifier(const std::string& aText, TnxNullBehaviour& aValue);

// --- key filters (stored inside a key descriptor as raw bytes) --------------------------------

class TnxBaseFilterDescriptor : public TnxDictionaryItem {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxBaseFilterDescriptor(TnxDictionaryItem* aParent = nullptr);
  // Reads the class's body from the stored filter bytes [aPos, aEnd); a body running past the
  // end fails with "Stream read error".
  virtual void LoadFromBytes(const uint8_t*& aPos, const uint8_t* aEnd);
};

class TnxCallbackFilterDescriptor : public TnxBaseFilterDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxCallbackFilterDescriptor(TnxDictionaryItem* aParent = nullptr);
  // Fails with "%s can not be created from a stream" (12289).
  void LoadFromBytes(const uint8_t*& aPos, const uint8_t* aEnd) override;
};

class TnxSimpleExpressionFilterDescriptor : public TnxBaseFilterDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxSimpleExpressionFilterDescriptor(TnxDictionaryItem* aParent = nullptr);
  int32_t sefVersion = 4;
  std::vector<uint8_t> sefExpression;  // compiled expression
  std::string sefFilterText;           // UTF-8
  int32_t sefCodePage = -1;
  void LoadFromBytes(const uint8_t*& aPos, const uint8_t* aEnd) override;
};

class TnxSqlFilterDescriptor : public TnxBaseFilterDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxSqlFilterDescriptor(TnxDictionaryItem* aParent = nullptr);
  int32_t sfVersion = 2;
  std::string sfSql;  // UTF-8
  void LoadFromBytes(const uint8_t*& aPos, const uint8_t* aEnd) override;
};

// Parses stored filter bytes: name length, ANSI class name (looked up in the filter family,
// then with "Descriptor" appended; unknown: "Filter descriptor not supported: %s", 12289), body.
std::unique_ptr<TnxBaseFilterDescriptor> ReadStoredFilter(const std::vector<uint8_t>& aBytes,
                                                          TnxDictionaryItem* aParent);

// --- key fields -------------------------------------------------------------------------------

class TnxKeyFieldDescriptor : public TnxLocalizedDictionaryItem {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxKeyFieldDescriptor(TnxDictionaryItem* aParent = nullptr);
  int32_t kfdVersion = 2;  // stored layout version (1 without locale, lengths and null behaviour)
  int32_t kfdFieldNumber = 0;
  std::string kfdDesc;
  std::string kfdKeyFieldEngine;
  bool kfdAscend = true;
  int32_t kfdOverrideLengthBytes = 0;
  int32_t kfdOverrideLengthChars = 0;
  TnxNullBehaviour kfdNullBehaviour = nbTop;
  void LoadFromReader(TnxReader& aReader) override;
};

class TnxTextKeyFieldDescriptor : public TnxKeyFieldDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxTextKeyFieldDescriptor(TnxDictionaryItem* aParent = nullptr);
  bool tkfIgnoreCase = false;
  void LoadFromReader(TnxReader& aReader) override;
};

class TnxExtTextKeyFieldDescriptor : public TnxTextKeyFieldDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxExtTextKeyFieldDescriptor(TnxDictionaryItem* aParent = nullptr);
  int32_t etkfVersion = 2;  // 1: locale identifier and flags stored inline
  void LoadFromReader(TnxReader& aReader) override;
};

// Reads "class name (key field); Integer field number; body" into a new key field under aParent.
std::unique_ptr<TnxKeyFieldDescriptor> ReadKeyField(TnxReader& aReader, TnxDictionaryItem* aParent,
                                                    bool aWithFieldNumber);

// --- keys -------------------------------------------------------------------------------------

class TnxBaseKeyDescriptor : public TnxDictionaryItem {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxBaseKeyDescriptor(TnxDictionaryItem* aParent = nullptr);
  // Stored filter bytes (empty for none) and the parsed filter descriptor.
  std::vector<uint8_t> bkdStoredFilter;
  std::unique_ptr<TnxBaseFilterDescriptor> Filter;
  // Whether the stored body carried the "BKD" part.
  bool bkdHasBKD = true;
  void LoadFromReader(TnxReader& aReader) override;
};

class TnxRefKeyDescriptor : public TnxBaseKeyDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxRefKeyDescriptor(TnxDictionaryItem* aParent = nullptr);
  void LoadFromReader(TnxReader& aReader) override;
};

class TnxCompKeyDescriptor : public TnxBaseKeyDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxCompKeyDescriptor(TnxDictionaryItem* aParent = nullptr);
  std::vector<std::unique_ptr<TnxKeyFieldDescriptor>> ckdKeyFields;
  int32_t ckdKeyLen = -1;  // cached key length, -1 until computed
  int32_t KeyFieldCount() const { return static_cast<int32_t>(ckdKeyFields.size()); }
  // Appends a key field of class T on field aFieldNumber and returns it.
  template <class T = TnxKeyFieldDescriptor>
  T* AddKeyField(int32_t aFieldNumber) {
    CheckReadOnly();
    auto kf = std::make_unique<T>(this);
    kf->kfdFieldNumber = aFieldNumber;
    T* raw = kf.get();
    ckdKeyFields.push_back(std::move(kf));
    return raw;
  }
  void LoadFromReader(TnxReader& aReader) override;
  void CheckValid(bool aForBuild) override;
};

class TnxNoNullCompKeyDescriptor : public TnxCompKeyDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxNoNullCompKeyDescriptor(TnxDictionaryItem* aParent = nullptr);
  void LoadFromReader(TnxReader& aReader) override;
};

class TnxBitArrayTokenKeyDescriptor : public TnxBaseKeyDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxBitArrayTokenKeyDescriptor(TnxDictionaryItem* aParent = nullptr);
  int32_t batkdMaxTokenSize = 0;
  bool batkdPerFieldIndex = false;
  bool batkdReverse = false;
  int32_t batkdLocale = 0;
  int32_t batkdFlags = 0;
  void LoadFromReader(TnxReader& aReader) override;
};

class TnxMainIndexTokenKeyDescriptor : public TnxBaseKeyDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxMainIndexTokenKeyDescriptor(TnxDictionaryItem* aParent = nullptr);
  int32_t mitkdVersion = 2;
  int32_t mitkdMaxTokenSize = 0;
  int32_t mitkdLocale = 0;
  int32_t mitkdFlags = 0;
  bool mitkdIncludeLocation = false;
  void LoadFromReader(TnxReader& aReader) override;
};

// --- indexes ----------------------------------------------------------------------------------

class TnxIndexDescriptor : public TnxDictionaryItem {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxIndexDescriptor(TnxDictionaryItem* aParent = nullptr);
  std::string idName;
  std::string idIndexEngine = "nx1xDefault";
  std::string idDesc;
  int32_t idFileNumber = 0;
  std::unique_ptr<TnxBaseKeyDescriptor> idKeyDescriptor;
  TnxIndexDups idDups = idAll;
  int32_t idNumber = 0;
  int32_t idVersion = 2;  // stored layout version (1: duplicates as a Boolean)

  // The key descriptor as T, or nullptr when it is of another class.
  template <class T>
  T* KeyAs() const {
    return idKeyDescriptor && idKeyDescriptor->IsA(T::StaticClass()) ? static_cast<T*>(idKeyDescriptor.get())
                                                                     : nullptr;
  }
  // Header; version; engine; description; duplicates; key body.
  void LoadFromReader(TnxReader& aReader) override;
};

class TnxBaseIndicesDescriptor : public TnxDictionaryItem {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxBaseIndicesDescriptor(TnxDictionaryItem* aParent = nullptr);
  std::string IndicesEngine = "nx1xDefault";
  std::string bidHeaderSection = "Indices";

  int32_t IndexCount() const { return static_cast<int32_t>(indexes_.size()); }
  // The index at aIndex (nullptr outside the range); owned by this descriptor.
  TnxIndexDescriptor* IndexDescriptor(int32_t aIndex) const;
  // Appends an index named aName in file aFileNumber keyed by a new key of class TKey.
  template <class TKey>
  TnxIndexDescriptor* AddIndex(const std::string& aName, int32_t aFileNumber = 0) {
    TnxIndexDescriptor* index = AddIndex(aName, aFileNumber);
    index->idKeyDescriptor = std::make_unique<TKey>(index);
    return index;
  }
  TnxIndexDescriptor* AddIndex(const std::string& aName, int32_t aFileNumber);
  void RemoveIndex(int32_t aIndex);
  // Number of the index named aName (letter case ignored), -1 if none.
  int32_t GetIndexFromName(const std::string& aName) const;

  void LoadFromReader(TnxReader& aReader) override;
  // Reads "count; per index: class name, key class name, name, file number, body".
  void ReadIndexList(TnxReader& aReader);
  void CheckValid(bool aForBuild) override;

protected:
  std::vector<std::unique_ptr<TnxIndexDescriptor>> indexes_;
};

class TnxMainIndicesDescriptor : public TnxBaseIndicesDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxMainIndicesDescriptor(TnxDictionaryItem* aParent = nullptr);
  int32_t midDefaultIndex = -1;
  // Applies the default-index rule: no indexes -1, negative 0, beyond the last index fails with
  // "Invalid default index number: %d" (9999).
  void SetDefaultIndex(int32_t aIndex);
  void LoadFromReader(TnxReader& aReader) override;
  void CheckValid(bool aForBuild) override;
};

class TnxTokenIndicesDescriptor : public TnxBaseIndicesDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxTokenIndicesDescriptor(TnxDictionaryItem* aParent = nullptr);
};

}  // namespace nx::structure
