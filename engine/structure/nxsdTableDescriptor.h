// TnxBaseTableDescriptor: what a table is made of - its fields, record, BLOB, indices and
// auto-increment descriptors, its custom descriptors and nested tables, and its locale. The data
// dictionary (nxsdDataDictionary.h) is the table descriptor of a table file; nested tables
// (TnxNestedTableDescriptor) are further table descriptors inside it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/structure/nxsdCustomDescriptors.h"
#include "engine/structure/nxsdDictionaryItem.h"
#include "engine/structure/nxsdFieldsDescriptor.h"
#include "engine/structure/nxsdIndexDescriptors.h"
#include "engine/structure/nxsdStorageDescriptors.h"

namespace nx::structure {

class TnxTablesDescriptor;

// Class information standing for the fields classes in the registry (the classes themselves carry
// none): "TnxFieldsDescriptor" in the fields family and "TnxFieldDescriptor" in the field family.
const TnxDescriptorClass& FieldsDescriptorClass();
const TnxDescriptorClass& FieldDescriptorClass();

class TnxBaseTableDescriptor : public TnxLocalizedDictionaryItem {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxBaseTableDescriptor(TnxDictionaryItem* aParent = nullptr);
  ~TnxBaseTableDescriptor() override;

  // Always present (created with the table).
  std::unique_ptr<TnxFieldsDescriptor> tdFieldsDescriptor;
  std::unique_ptr<TnxBaseBlobDescriptor> tdBlobDescriptor;
  std::unique_ptr<TnxBaseRecordDescriptor> tdRecordDescriptor;
  std::unique_ptr<TnxMainIndicesDescriptor> tdIndicesDescriptor;
  std::unique_ptr<TnxBaseAutoIncDescriptor> tdAutoIncDescriptor;
  // Always present (created with the table).
  std::unique_ptr<TnxCustomDescsDescriptor> tdCustomDescsDescriptor;
  std::unique_ptr<TnxTablesDescriptor> tdTablesDescriptor;
  std::vector<std::string> tdConstraints;

  TnxFieldsDescriptor& Fields() const { return *tdFieldsDescriptor; }
  // Field number of aName (letter case ignored), -1 if none.
  int32_t GetFieldFromName(const std::string& aName) const;
  // Index number of aName (letter case ignored), -1 if none or without indices.
  int32_t GetIndexFromName(const std::string& aName) const;

  // Creates a part of class T in the matching member (replacing an earlier one) and returns it.
  template <class T> T* CreateRecordDescriptor() { return SetPart(tdRecordDescriptor, std::make_unique<T>(this)); }
  template <class T> T* CreateBlobDescriptor() { return SetPart(tdBlobDescriptor, std::make_unique<T>(this)); }
  template <class T> T* CreateAutoIncDescriptor() { return SetPart(tdAutoIncDescriptor, std::make_unique<T>(this)); }
  TnxMainIndicesDescriptor* CreateIndicesDescriptor() {
    return SetPart(tdIndicesDescriptor, std::make_unique<TnxMainIndicesDescriptor>(this));
  }
  void RemoveIndicesDescriptor();

  // Table body: header; Integer = 1; locale, record, BLOB, fields, indices, auto-increment,
  // custom and tables parts.
  void LoadFromReader(TnxReader& aReader) override;
  // Fields body (header; version; fields; record lengths; validations) into tdFieldsDescriptor.
  void ReadFieldsBody(TnxReader& aReader);
  // aCount stored fields (class name, name, description, type, units, decimals, required, body).
  void ReadFieldList(TnxReader& aReader, int32_t aCount);

  // Fields, auto-increment/BLOB parts for such fields, file numbers below aFileCount (< 0: not
  // checked), heaps, indices, keys and key fields.
  void CheckTable(bool aForBuild, int32_t aFileCount);
  void CheckValid(bool aForBuild) override;
  bool FindRelatedDescriptorOfType(const TnxDescriptorClass& aType, const TnxDictionaryItem*& aDescriptor,
                                   const TnxDictionaryItem* aFrom = nullptr) const override;
  void ActivateCache() override;

protected:
  // Drops every part and creates the empty fields, custom and tables lists.
  void ClearTable();

  template <class TMember, class T>
  T* SetPart(std::unique_ptr<TMember>& aMember, std::unique_ptr<T> aPart) {
    CheckReadOnly();
    T* raw = aPart.get();
    aMember = std::move(aPart);
    return raw;
  }

private:
  void ReadFieldBody(TnxReader& aReader, TnxFieldDescriptor& aField);
};

class TnxNestedTableDescriptor : public TnxBaseTableDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxNestedTableDescriptor(TnxDictionaryItem* aParent = nullptr);
  std::string ntdName;
  int32_t GetDictionaryVersion() const override;
};

class TnxTablesDescriptor : public TnxDictionaryItem {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxTablesDescriptor(TnxDictionaryItem* aParent = nullptr);
  ~TnxTablesDescriptor() override;
  int32_t TableCount() const { return static_cast<int32_t>(tables_.size()); }
  TnxNestedTableDescriptor* TableDescriptor(int32_t aIndex) const;
  TnxNestedTableDescriptor* AddTable(const std::string& aName);
  void LoadFromReader(TnxReader& aReader) override;
  void CheckValid(bool aForBuild) override;

private:
  std::vector<std::unique_ptr<TnxNestedTableDescriptor>> tables_;
};

}  // namespace nx::structure
