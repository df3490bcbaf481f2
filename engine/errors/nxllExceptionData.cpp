/*
 * Builds a tree of named, typed values that describes objects at the time of an error, renders it
 * as indented text, and converts it to a Base64 string and back. Values enter through the Add
 * methods; each container owns its children, and they point back to it, which AddObject uses to
 * stop endless recursion. Writer and reader functions mirror each other, so a layout change must
 * be made on both sides. Damage found at any depth of reading unwinds as a private exception that
 * TryDecode catches.
 */
#include "engine/errors/nxllExceptionData.h"

#include <cstring>

#include "engine/errors/nxllBase64.h"
#include "engine/errors/nxllBaseException.h"

namespace nx::errors {

namespace {

// Stored form of the value tree (little-endian):
//   value     := kind (1 byte) name payload
//   name      := text
//   text      := length (4 bytes) then that many UTF-8 bytes
//   payload   := string: text | integer: 8 bytes | boolean: 1 byte | float: 8 bytes (IEEE double)
//              | variant: tag (1 byte: 0 null, 1 boolean, 2 integer, 3 float, 4 text) and the value
//              | container: count (4 bytes) then count values
//   stream    := "EDV" version (4 bytes) count (4 bytes) values
constexpr char kSignature[3] = {'E', 'D', 'V'};
// Deeper trees are refused when decoding, so that damaged input cannot exhaust the stack.
constexpr int kMaxDepth = 64;

// dynamic_cast to void pointer yields the address of the most derived object. The same object
// reached through different base classes therefore compares equal, which exclusion and cycle
// detection depend on.
const void* Identity(const InxExceptionDescribable* aObject) {
  return aObject ? dynamic_cast<const void*>(aObject) : nullptr;
}

// Puts aIndent before each line and ends each with CR LF, whichever of CR, LF or CR LF separated
// them. "a\r\n\nb" gives three lines, the middle one holding only the indent. A line break at the
// very end adds no further line.
std::string LinesIndented(const std::string& aText, const std::string& aIndent) {
  std::string out;
  size_t start = 0;
  while (start <= aText.size()) {
    size_t n = aText.find_first_of("\r\n", start);
    size_t end = n == std::string::npos ? aText.size() : n;
    out += aIndent;
    out.append(aText, start, end - start);
    out += "\r\n";
    if (n == std::string::npos) break;
    start = n + ((aText[n] == '\r' && n + 1 < aText.size() && aText[n + 1] == '\n') ? 2 : 1);
    if (start == aText.size()) break;
  }
  return out;
}

// Numbers are split by shifting, low byte first, so the output does not depend on the host's byte
// order: U32(0x3C8A) writes 8A 3C 00 00.
class TnxWriter {
public:
  void U8(uint8_t v) { out_ += char(v); }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out_ += char((v >> (8 * i)) & 0xFF);
  }
  void U64(uint64_t v) {
    for (int i = 0; i < 8; ++i) out_ += char((v >> (8 * i)) & 0xFF);
  }
  void Text(const std::string& s) {
    U32(static_cast<uint32_t>(s.size()));
    out_ += s;
  }
  void Double(double d) {
    uint64_t bits;
    // Copies the bit pattern, so negative zero and NaN are carried as they are; reading the double
    // through an integer pointer would break the aliasing rules.
    std::memcpy(&bits, &d, sizeof bits);
    U64(bits);
  }
  void Raw(const char* p, size_t n) { out_.append(p, n); }
  std::string& Out() { return out_; }

private:
  std::string out_;
};

// Damage found while decoding; Decode turns it into the engine's error, TryDecode into nullptr.
struct TnxIncompatible {};

// Being noreturn, it lets ReadVariant end its default case without returning a value.
[[noreturn]] void Incompatible() { throw TnxIncompatible{}; }

// Holds only a reference to the bytes, so the string must outlive the reader. Each read checks
// with Need before it advances, which keeps pos_ at or below the size.
class TnxReader {
public:
  explicit TnxReader(const std::string& aBytes) : bytes_(aBytes) {}
  void Need(size_t n) {
    // Subtracting cannot wrap, since pos_ never exceeds the size, whereas pos_ + n could overflow.
    // With 10 bytes and pos_ at 8, Need(4) compares 2 with 4 and refuses.
    if (bytes_.size() - pos_ < n) Incompatible();
  }
  uint8_t U8() {
    Need(1);
    return uint8_t(bytes_[pos_++]);
  }
  uint32_t U32() {
    Need(4);
    uint32_t v = 0;
    // The inner cast to uint8_t matters where char is signed: byte 8A would otherwise widen to
    // FFFFFF8A and overwrite the higher bytes.
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(bytes_[pos_ + i])) << (8 * i);
    pos_ += 4;
    return v;
  }
  uint64_t U64() {
    Need(8);
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t(uint8_t(bytes_[pos_ + i])) << (8 * i);
    pos_ += 8;
    return v;
  }
  std::string Text() {
    uint32_t n = U32();
    // Without this check substr would quietly return a shorter string when the stored length runs
    // past the end.
    Need(n);
    std::string s = bytes_.substr(pos_, n);
    pos_ += n;
    return s;
  }
  double Double() {
    uint64_t bits = U64();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  size_t Remaining() const { return bytes_.size() - pos_; }

private:
  const std::string& bytes_;
  size_t pos_ = 0;
};

// The tags written equal the variant's alternative index, so reordering the alternatives of the
// type breaks both this switch and stored data.
void WriteVariant(TnxWriter& w, const TnxExceptionDataVariant& v) {
  switch (v.index()) {
    case 0: w.U8(0); break;
    case 1: w.U8(1); w.U8(std::get<bool>(v) ? 1 : 0); break;
    case 2: w.U8(2); w.U64(static_cast<uint64_t>(std::get<int64_t>(v))); break;
    case 3: w.U8(3); w.Double(std::get<double>(v)); break;
    default: w.U8(4); w.Text(std::get<std::string>(v)); break;
  }
}

// Any non-zero byte reads as true; an unknown tag counts as damage.
TnxExceptionDataVariant ReadVariant(TnxReader& r) {
  switch (r.U8()) {
    case 0: return std::monostate{};
    case 1: return r.U8() != 0;
    case 2: return static_cast<int64_t>(r.U64());
    case 3: return r.Double();
    case 4: return r.Text();
    default: Incompatible();
  }
}

// Declared ahead because WriteValue and WriteValues call each other for nested containers.
void WriteValues(TnxWriter& w, const TnxExceptionDataContainer& c);

// The numeric value of the kind goes into the stream, so renumbering the enumeration changes the
// stored format. The casts below rely on Kind() matching the object's real class.
void WriteValue(TnxWriter& w, const TnxExceptionDataValue& v) {
  w.U8(static_cast<uint8_t>(v.Kind()));
  w.Text(v.Name());
  switch (v.Kind()) {
    case TnxExceptionDataKind::String: w.Text(static_cast<const TnxExceptionDataStringValue&>(v).Value()); break;
    case TnxExceptionDataKind::Integer:
      w.U64(static_cast<uint64_t>(static_cast<const TnxExceptionDataIntegerValue&>(v).Value()));
      break;
    case TnxExceptionDataKind::Boolean: w.U8(static_cast<const TnxExceptionDataBooleanValue&>(v).Value() ? 1 : 0); break;
    case TnxExceptionDataKind::Float: w.Double(static_cast<const TnxExceptionDataFloatValue&>(v).Value()); break;
    case TnxExceptionDataKind::Variant: WriteVariant(w, static_cast<const TnxExceptionDataVariantValue&>(v).Value()); break;
    case TnxExceptionDataKind::Container: WriteValues(w, static_cast<const TnxExceptionDataContainer&>(v)); break;
  }
}

void WriteValues(TnxWriter& w, const TnxExceptionDataContainer& c) {
  w.U32(static_cast<uint32_t>(c.Count()));
  for (size_t i = 0; i < c.Count(); ++i) WriteValue(w, c.Item(i));
}

// Fills c in stream order. The outermost container is depth 0, so 64 levels may nest below it and
// the 65th is refused. On damage c is left partly filled, and the caller discards it.
void ReadValues(TnxReader& r, TnxExceptionDataContainer& c, int aDepth) {
  if (aDepth > kMaxDepth) Incompatible();
  uint32_t count = r.U32();
  // Every value takes at least 5 bytes (kind and name length): a count beyond that is damage.
  if (count > r.Remaining() / 5) Incompatible();
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t kind = r.U8();
    // The name is read in a statement of its own: as an argument beside the payload read, the
    // order of the two reads would be unspecified.
    std::string name = r.Text();
    switch (static_cast<TnxExceptionDataKind>(kind)) {
      case TnxExceptionDataKind::String: c.AddString(name, r.Text()); break;
      case TnxExceptionDataKind::Integer: c.AddInteger(name, static_cast<int64_t>(r.U64())); break;
      case TnxExceptionDataKind::Boolean: c.AddBoolean(name, r.U8() != 0); break;
      case TnxExceptionDataKind::Float: c.AddFloat(name, r.Double()); break;
      case TnxExceptionDataKind::Variant: c.AddVariant(name, ReadVariant(r)); break;
      case TnxExceptionDataKind::Container: ReadValues(r, c.AddContainer(name), aDepth + 1); break;
      default: Incompatible();
    }
  }
}

}  // namespace

std::string TnxExceptionDataIntegerValue::ValueText() const { return std::to_string(ivValue); }

std::string TnxExceptionDataBooleanValue::ValueText() const { return bvValue ? "True" : "False"; }

// Fifteen significant digits hide binary rounding: 0.1 + 0.2 shows as "0.3". A whole number shows
// without a decimal point, so 1.0 reads "1".
std::string TnxExceptionDataFloatValue::ValueText() const { return nxFormat("%.15g", fvValue); }

std::string TnxExceptionDataVariantValue::ValueText() const {
  switch (vvValue.index()) {
    case 0: return "Null";
    case 1: return std::get<bool>(vvValue) ? "True" : "False";
    case 2: return std::to_string(std::get<int64_t>(vvValue));
    case 3: return nxFormat("%.15g", std::get<double>(vvValue));
    default: return std::get<std::string>(vvValue);
  }
}

TnxExceptionDataContainer::TnxExceptionDataContainer(std::string aName, TnxExceptionDataContainer* aParent,
                                                     const InxExceptionDescribable* aForObject)
    : TnxExceptionDataValue(std::move(aName), aParent), dcForObject(Identity(aForObject)) {}

// Values are held by pointer, so the returned reference stays valid when dcValues grows. Children
// receive this as their parent, so a container must not change its address once it has any.
template <class T, class... A>
T& TnxExceptionDataContainer::Add(A&&... aArgs) {
  auto value = std::make_unique<T>(std::forward<A>(aArgs)...);
  T& ref = *value;
  dcValues.push_back(std::move(value));
  return ref;
}

TnxExceptionDataStringValue& TnxExceptionDataContainer::AddString(const std::string& aName, const std::string& aValue) {
  return Add<TnxExceptionDataStringValue>(aName, this, aValue);
}

TnxExceptionDataIntegerValue& TnxExceptionDataContainer::AddInteger(const std::string& aName, int64_t aValue) {
  return Add<TnxExceptionDataIntegerValue>(aName, this, aValue);
}

TnxExceptionDataBooleanValue& TnxExceptionDataContainer::AddBoolean(const std::string& aName, bool aValue) {
  return Add<TnxExceptionDataBooleanValue>(aName, this, aValue);
}

TnxExceptionDataFloatValue& TnxExceptionDataContainer::AddFloat(const std::string& aName, double aValue) {
  return Add<TnxExceptionDataFloatValue>(aName, this, aValue);
}

TnxExceptionDataVariantValue& TnxExceptionDataContainer::AddVariant(const std::string& aName,
                                                                    TnxExceptionDataVariant aValue) {
  return Add<TnxExceptionDataVariantValue>(aName, this, std::move(aValue));
}

// Stands for no object, so it never matches in AddObject's cycle check, yet it still counts as a
// step there.
TnxExceptionDataContainer& TnxExceptionDataContainer::AddContainer(const std::string& aName) {
  return Add<TnxExceptionDataContainer>(aName, this, nullptr);
}

// Splits each string at its first "=", so {"a=1=2", "b"} becomes a: "1=2" and [1]: "b". The
// bracketed number is the position in the whole list, not among the unnamed strings.
TnxExceptionDataContainer& TnxExceptionDataContainer::AddStrings(const std::string& aName,
                                                                 const std::vector<std::string>& aStrings) {
  TnxExceptionDataContainer& list = AddContainer(aName);
  for (size_t i = 0; i < aStrings.size(); ++i) {
    const std::string& s = aStrings[i];
    size_t eq = s.find('=');
    if (eq == std::string::npos)
      list.AddString("[" + std::to_string(i) + "]", s);
    else
      list.AddString(s.substr(0, eq), s.substr(eq + 1));
  }
  return list;
}

// Takes effect for later AddObject calls on this container and those below it, so exclusions must
// be made before the objects are added. Null is ignored, as AddObject handles it before looking at
// exclusions.
void TnxExceptionDataContainer::Exclude(const InxExceptionDescribable* aObject) {
  if (aObject) dcExcludedObjects.push_back(Identity(aObject));
}

// Walks from this container up through its parents and adds a placeholder text if the object is
// excluded or already being described; otherwise the object describes itself into a new child. If
// A's container adds B and B then adds A, the walk passes B's container at step 1 and finds A at
// step 2.
void TnxExceptionDataContainer::AddObject(const std::string& aName, const InxExceptionDescribable* aObject) {
  if (!aObject) {
    AddString(aName, "<nil pointer>");
    return;
  }
  const void* id = Identity(aObject);
  int steps = 1;
  for (const TnxExceptionDataContainer* c = this; c; c = c->beParent, ++steps) {
    for (const void* excluded : c->dcExcludedObjects)
      if (excluded == id) {
        AddString(aName, "[Excluded]");
        return;
      }
    if (c->dcForObject == id) {
      AddString(aName, "[Omitted to prevent cycle. Object already present " + std::to_string(steps) +
                           " step up in history.]");
      return;
    }
  }
  // The child must be linked to its parent before the object describes itself, since nested
  // AddObject calls find their ancestors through it.
  TnxExceptionDataContainer& child = Add<TnxExceptionDataContainer>(aName, this, aObject);
  aObject->DescribeForException(child);
}

// Looks only at direct children. Names may repeat, and then the first one added is returned; null
// means that none matched.
const TnxExceptionDataValue* TnxExceptionDataContainer::Find(const std::string& aName) const {
  for (const auto& v : dcValues)
    if (v->Name() == aName) return v.get();
  return nullptr;
}

// Indents by two spaces per level. A container n holding x = 1 gives "n:" and, one level deeper, "
// x: 1".
void TnxExceptionDataContainer::WriteText(std::string& aOut, int aLevel) const {
  std::string indent(static_cast<size_t>(aLevel) * 2, ' ');
  for (const auto& v : dcValues) {
    if (v->Kind() == TnxExceptionDataKind::Container) {
      aOut += indent + v->Name() + ":\r\n";
      static_cast<const TnxExceptionDataContainer&>(*v).WriteText(aOut, aLevel + 1);
      continue;
    }
    std::string value = v->ValueText();
    // A value with line breaks moves below its name, one level deeper, so its lines cannot be
    // mistaken for sibling values.
    if (value.find_first_of("\r\n") == std::string::npos) {
      aOut += indent + v->Name() + ": " + value + "\r\n";
    } else {
      aOut += indent + v->Name() + ":\r\n";
      aOut += LinesIndented(value, indent + "  ");
    }
  }
}

std::string TnxExceptionDataContainer::AsText() const {
  std::string out;
  WriteText(out, 0);
  return out;
}

// The container's own name is not stored; the decoder supplies one. A single string value "a" =
// "bc" takes 23 bytes before Base64: 3 signature, 4 version, 4 count, 1 kind, 5 name and 6 text.
// Base64 keeps these raw bytes out of the message text that carries them.
std::string TnxExceptionDataContainer::Encode() const {
  TnxWriter w;
  w.Raw(kSignature, sizeof kSignature);
  w.U32(static_cast<uint32_t>(kFormatVersion));
  WriteValues(w, *this);
  return nxBase64Encode(w.Out());
}

// Returns null for text that is not Base64, a wrong signature, another version or damaged values.
// The version is checked before the values, because their layout depends on it.
std::shared_ptr<TnxExceptionDataContainer> TnxExceptionDataContainer::TryDecode(const std::string& aText,
                                                                                const std::string& aName) {
  std::optional<std::string> bytes = nxBase64Decode(aText);
  if (!bytes || bytes->size() < sizeof kSignature || std::memcmp(bytes->data(), kSignature, sizeof kSignature) != 0)
    return nullptr;
  // A named copy, because the reader refers to it throughout decoding.
  std::string body = bytes->substr(sizeof kSignature);
  try {
    TnxReader r(body);
    if (static_cast<int32_t>(r.U32()) != kFormatVersion) return nullptr;
    auto container = std::make_shared<TnxExceptionDataContainer>(aName);
    ReadValues(r, *container, 0);
    // Bytes left over after the last value mean that the counts and the data disagree, so the
    // whole tree is rejected.
    if (r.Remaining() != 0) return nullptr;
    return container;
  } catch (const TnxIncompatible&) {
    return nullptr;
  }
}

// Every refusal by TryDecode ends in the same code, so callers cannot tell the causes apart.
std::shared_ptr<TnxExceptionDataContainer> TnxExceptionDataContainer::Decode(const std::string& aText,
                                                                             const std::string& aName) {
  std::shared_ptr<TnxExceptionDataContainer> container = TryDecode(aText, aName);
  if (!container) throw EnxBaseException(0x3C8A);
  return container;
}

}  // namespace nx::errors
