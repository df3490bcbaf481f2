// Exception data: a tree of named values attached to an exception for diagnosis.
//
// A container (TnxExceptionDataContainer) holds string, integer, boolean, float and variant
// values and nested containers; every value has a name (beName) and a parent (beParent, the
// container that owns it; none for the root). A server object that is asked to describe itself
// (InxExceptionDescribable) adds its state to a container; objects met again further down are
// written as a cycle note instead of being described twice, and excluded objects as "[Excluded]".
//
// Two renderings:
// - AsText: one line per value, two spaces of indentation per level: "name: value"; a nested
//   container writes "name:" and its children one level deeper; a string of several lines
//   writes "name:" and then each line indented two further spaces. Lines end with CR LF.
// - Encode/Decode: the form carried inside the "$ExceptionData$" detail of a message: the bytes
//   "EDV", the format version (32-bit little-endian), then the value tree, the whole in Base64.
//   Decoding a text that is not such a form fails with 0x3C8A ("Incompatible stream").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace nx::errors {

class TnxExceptionDataContainer;

enum class TnxExceptionDataKind : uint8_t { String = 1, Integer = 2, Boolean = 3, Float = 4, Variant = 5, Container = 6 };

// A variant value: null, boolean, integer, float or text.
using TnxExceptionDataVariant = std::variant<std::monostate, bool, int64_t, double, std::string>;

class TnxExceptionDataValue {
public:
  virtual ~TnxExceptionDataValue() = default;
  TnxExceptionDataValue(const TnxExceptionDataValue&) = delete;
  TnxExceptionDataValue& operator=(const TnxExceptionDataValue&) = delete;

  const std::string& Name() const { return beName; }
  // The owning container; nullptr for a root container.
  TnxExceptionDataContainer* Parent() const { return beParent; }
  virtual TnxExceptionDataKind Kind() const = 0;
  // The value as it appears in AsText (empty for a container).
  virtual std::string ValueText() const = 0;

protected:
  TnxExceptionDataValue(std::string aName, TnxExceptionDataContainer* aParent)
      : beName(std::move(aName)), beParent(aParent) {}

  std::string beName;
  TnxExceptionDataContainer* beParent;
};

class TnxExceptionDataStringValue : public TnxExceptionDataValue {
public:
  TnxExceptionDataStringValue(std::string aName, TnxExceptionDataContainer* aParent, std::string aValue)
      : TnxExceptionDataValue(std::move(aName), aParent), svValue(std::move(aValue)) {}
  TnxExceptionDataKind Kind() const override { return TnxExceptionDataKind::String; }
  std::string ValueText() const override { return svValue; }
  const std::string& Value() const { return svValue; }

private:
  std::string svValue;
};

class TnxExceptionDataIntegerValue : public TnxExceptionDataValue {
public:
  TnxExceptionDataIntegerValue(std::string aName, TnxExceptionDataContainer* aParent, int64_t aValue)
      : TnxExceptionDataValue(std::move(aName), aParent), ivValue(aValue) {}
  TnxExceptionDataKind Kind() const override { return TnxExceptionDataKind::Integer; }
  std::string ValueText() const override;
  int64_t Value() const { return ivValue; }

private:
  int64_t ivValue;
};

class TnxExceptionDataBooleanValue : public TnxExceptionDataValue {
public:
  TnxExceptionDataBooleanValue(std::string aName, TnxExceptionDataContainer* aParent, bool aValue)
      : TnxExceptionDataValue(std::move(aName), aParent), bvValue(aValue) {}
  TnxExceptionDataKind Kind() const override { return TnxExceptionDataKind::Boolean; }
  // "True" or "False".
  std::string ValueText() const override;
  bool Value() const { return bvValue; }

private:
  bool bvValue;
};

class TnxExceptionDataFloatValue : public TnxExceptionDataValue {
public:
  TnxExceptionDataFloatValue(std::string aName, TnxExceptionDataContainer* aParent, double aValue)
      : TnxExceptionDataValue(std::move(aName), aParent), fvValue(aValue) {}
  TnxExceptionDataKind Kind() const override { return TnxExceptionDataKind::Float; }
  // Up to 15 significant digits ("%.15g").
  std::string ValueText() const override;
  double Value() const { return fvValue; }

private:
  double fvValue;
};

class TnxExceptionDataVariantValue : public TnxExceptionDataValue {
public:
  TnxExceptionDataVariantValue(std::string aName, TnxExceptionDataContainer* aParent, TnxExceptionDataVariant aValue)
      : TnxExceptionDataValue(std::move(aName), aParent), vvValue(std::move(aValue)) {}
  TnxExceptionDataKind Kind() const override { return TnxExceptionDataKind::Variant; }
  // "Null" for a null value, else the text of the value held.
  std::string ValueText() const override;
  const TnxExceptionDataVariant& Value() const { return vvValue; }

private:
  TnxExceptionDataVariant vvValue;
};

// An object that can describe its state into an exception data container.
class InxExceptionDescribable {
public:
  virtual ~InxExceptionDescribable() = default;
  // Adds values describing this object to aContainer. Nested objects are added through
  // aContainer.AddObject, which guards against cycles and excluded objects.
  virtual void DescribeForException(TnxExceptionDataContainer& aContainer) const = 0;
};

class TnxExceptionDataContainer : public TnxExceptionDataValue {
public:
  explicit TnxExceptionDataContainer(std::string aName = {}, TnxExceptionDataContainer* aParent = nullptr,
                                     const InxExceptionDescribable* aForObject = nullptr);
  TnxExceptionDataKind Kind() const override { return TnxExceptionDataKind::Container; }
  std::string ValueText() const override { return {}; }

  // Adders; each returns the new value, owned by this container.
  TnxExceptionDataStringValue& AddString(const std::string& aName, const std::string& aValue);
  TnxExceptionDataIntegerValue& AddInteger(const std::string& aName, int64_t aValue);
  TnxExceptionDataBooleanValue& AddBoolean(const std::string& aName, bool aValue);
  TnxExceptionDataFloatValue& AddFloat(const std::string& aName, double aValue);
  TnxExceptionDataVariantValue& AddVariant(const std::string& aName, TnxExceptionDataVariant aValue);
  TnxExceptionDataContainer& AddContainer(const std::string& aName);
  // A string list: a container whose entries are named by the part before the first "=" (the
  // value being the part after it), or "[i]" (i from 0) for an entry without "=".
  TnxExceptionDataContainer& AddStrings(const std::string& aName, const std::vector<std::string>& aStrings);
  // Adds aObject's description as a nested container named aName. An object excluded here or
  // further up gives the string "[Excluded]"; an object already being described n levels up
  // gives "[Omitted to prevent cycle. Object already present n step up in history.]"; a null
  // object gives the string "<nil pointer>".
  void AddObject(const std::string& aName, const InxExceptionDescribable* aObject);
  // Objects that this container and everything below it must not describe.
  void Exclude(const InxExceptionDescribable* aObject);

  size_t Count() const { return dcValues.size(); }
  bool Empty() const { return dcValues.empty(); }
  const TnxExceptionDataValue& Item(size_t aIndex) const { return *dcValues.at(aIndex); }
  // The first value named aName, or nullptr.
  const TnxExceptionDataValue* Find(const std::string& aName) const;
  // The object this container describes (nullptr when none).
  const void* ForObject() const { return dcForObject; }

  // The text rendering of the values of this container (its own name is not written).
  std::string AsText() const;

  // The Base64 "EDV" form of this container's values.
  std::string Encode() const;
  // A container rebuilt from Encode's form, named aName. Raises EnxBaseException 0x3C8A when
  // aText is not Base64, does not start with "EDV", has an unknown version or is damaged.
  static std::shared_ptr<TnxExceptionDataContainer> Decode(const std::string& aText,
                                                           const std::string& aName = "ExceptionData");
  // The same without raising: nullptr for a text that Decode refuses.
  static std::shared_ptr<TnxExceptionDataContainer> TryDecode(const std::string& aText,
                                                              const std::string& aName = "ExceptionData");

  // The format version written by Encode.
  static constexpr int32_t kFormatVersion = 1;

private:
  template <class T, class... A>
  T& Add(A&&... aArgs);
  void WriteText(std::string& aOut, int aLevel) const;

  std::vector<std::unique_ptr<TnxExceptionDataValue>> dcValues;
  const void* dcForObject;
  std::vector<const void*> dcExcludedObjects;
};

}  // namespace nx::errors
