// Default values and validations of fields: the default-value descriptors a field may carry, and
// the validation lists of a field (TnxFieldValidationsDescriptor) or of the whole record
// (TnxFieldsValidationsDescriptor) with their min-max, no-change and SQL-check entries.
// The engines that apply them are not part of reading records; the dictionary keeps them so that
// a table's stored form can be read in full.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/structure/nxsdDictionaryItem.h"
#include "engine/structure/nxsdIndexDescriptors.h"

namespace nx::structure {

class TnxFieldDescriptor;

// Where a rule is applied (set of aaServer, aaClient).
struct TnxApplyAt {
  bool aaServer = true;
  bool aaClient = true;
};

class TnxBaseDefaultValueDescriptor : public TnxDictionaryItem {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxBaseDefaultValueDescriptor(TnxDictionaryItem* aParent = nullptr);
  TnxApplyAt bdvApplyAt;
  bool bdvApplyOnInsert = true;
  bool bdvApplyOnModify = false;
  bool bdvOverwriteNonNull = false;
  bool bdvHasBDVD = true;  // the stored body carried the "BDVD" part
  // The field this default belongs to (its parent), or nullptr.
  const TnxFieldDescriptor* Field() const;
  void LoadFromReader(TnxReader& aReader) override;
  // A default on a BLOB-type field fails with 10001.
  void CheckValid(bool aForBuild) override;
};

class TnxConstDefaultValueDescriptor : public TnxBaseDefaultValueDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxConstDefaultValueDescriptor(TnxDictionaryItem* aParent = nullptr);
  std::vector<uint8_t> cdvDefaultValue;  // fdLength bytes in the field's record encoding
  void LoadFromReader(TnxReader& aReader) override;
};

class TnxCurrentDateTimeDefaultValueDescriptor : public TnxBaseDefaultValueDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxCurrentDateTimeDefaultValueDescriptor(TnxDictionaryItem* aParent = nullptr);
};

class TnxCurrentUserDefaultValueDescriptor : public TnxBaseDefaultValueDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxCurrentUserDefaultValueDescriptor(TnxDictionaryItem* aParent = nullptr);
};

class TnxAutoGuidDefaultValueDescriptor : public TnxBaseDefaultValueDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxAutoGuidDefaultValueDescriptor(TnxDictionaryItem* aParent = nullptr);
};

class TnxEmptyDefaultValueDescriptor : public TnxBaseDefaultValueDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxEmptyDefaultValueDescriptor(TnxDictionaryItem* aParent = nullptr);
};

class TnxBaseFieldValidationDescriptor : public TnxDictionaryItem {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxBaseFieldValidationDescriptor(TnxDictionaryItem* aParent = nullptr);
  std::string bvdName;
  TnxApplyAt bvdApplyAt;
  // The field the validation list belongs to, or nullptr for a record-level list.
  const TnxFieldDescriptor* Field() const;
  void LoadFromReader(TnxReader& aReader) override;
};

class TnxMinMaxValidationDescriptor : public TnxBaseFieldValidationDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxMinMaxValidationDescriptor(TnxDictionaryItem* aParent = nullptr);
  std::vector<uint8_t> mmvdMin;  // empty: no minimum
  std::vector<uint8_t> mmvdMax;  // empty: no maximum
  std::unique_ptr<TnxKeyFieldDescriptor> mmvdKeyField;
  void LoadFromReader(TnxReader& aReader) override;
};

class TnxNoChangeValidationDescriptor : public TnxBaseFieldValidationDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxNoChangeValidationDescriptor(TnxDictionaryItem* aParent = nullptr);
  std::unique_ptr<TnxKeyFieldDescriptor> ncvdKeyField;
  void LoadFromReader(TnxReader& aReader) override;
};

class TnxSqlCheckValidationDescriptor : public TnxBaseFieldValidationDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxSqlCheckValidationDescriptor(TnxDictionaryItem* aParent = nullptr);
  std::string scvdConstraint;
  std::string scvdErrorMessage;
  void LoadFromReader(TnxReader& aReader) override;
};

class TnxBaseValidationsDescriptor : public TnxDictionaryItem {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxBaseValidationsDescriptor(TnxDictionaryItem* aParent = nullptr);
  int32_t ValidationCount() const { return static_cast<int32_t>(validations_.size()); }
  TnxBaseFieldValidationDescriptor* ValidationDescriptor(int32_t aIndex) const;
  // Appends a validation of class T named aName and returns it.
  template <class T>
  T* AddValidation(const std::string& aName) {
    CheckReadOnly();
    auto v = std::make_unique<T>(this);
    v->bvdName = aName;
    T* raw = v.get();
    validations_.push_back(std::move(v));
    return raw;
  }
  void LoadFromReader(TnxReader& aReader) override;

private:
  std::vector<std::unique_ptr<TnxBaseFieldValidationDescriptor>> validations_;
};

class TnxFieldValidationsDescriptor : public TnxBaseValidationsDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxFieldValidationsDescriptor(TnxDictionaryItem* aParent = nullptr);
};

class TnxFieldsValidationsDescriptor : public TnxBaseValidationsDescriptor {
  NX_DESCRIPTOR_CLASS()
public:
  explicit TnxFieldsValidationsDescriptor(TnxDictionaryItem* aParent = nullptr);
};

}  // namespace nx::structure
