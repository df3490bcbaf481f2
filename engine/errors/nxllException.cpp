// Preliminary implementation: the message forms are completed with the rest of the error layer.
#include "engine/errors/nxllException.h"

#include <algorithm>
#include <cstdio>

#include "engine/errors/nxllErrorTable.h"

namespace nx::errors {

std::string nxFormatV(const char* aFormat, va_list aArgs) {
  va_list copy;
  // The measuring call uses up the argument list it is given, so it works on a copy and aArgs
  // stays intact for the second call.
  va_copy(copy, aArgs);
  int n = std::vsnprintf(nullptr, 0, aFormat, copy);
  va_end(copy);
  // Covers a formatting error (negative) as well as an empty result.
  if (n <= 0) return {};
  std::string s(static_cast<size_t>(n), '\0');
  // n excludes the terminator, so the size passed is n + 1; the extra byte lands on the string's
  // own terminating null.
  std::vsnprintf(s.data(), s.size() + 1, aFormat, aArgs);
  return s;
}

std::string nxFormat(const char* aFormat, ...) {
  va_list args;
  va_start(args, aFormat);
  std::string s = nxFormatV(aFormat, args);
  va_end(args);
  return s;
}

// Binary search, which relies on the table being in ascending order of code. lower_bound yields
// the first entry not below aErrorCode, so equality must still be checked before its text is used.
std::string nxStandardMessage(TnxResult aErrorCode) {
  const auto& table = nxErrorTable();
  auto it = std::lower_bound(table.begin(), table.end(), aErrorCode,
                             [](const TnxErrorTableEntry& e, TnxResult c) { return e.code < c; });
  if (it != table.end() && it->code == aErrorCode) return it->message;
  return "Unknown (server exception object has unknown error code)";
}

void TnxCustomInfos::Set(const std::string& aName, const std::string& aValue) {
  for (auto& item : items_)
    if (item.first == aName) {
      item.second = aValue;
      return;
    }
  items_.emplace_back(aName, aValue);
}

// An empty answer may also be a stored empty value; Has distinguishes the two.
std::string TnxCustomInfos::Value(const std::string& aName) const {
  for (const auto& item : items_)
    if (item.first == aName) return item.second;
  return {};
}

bool TnxCustomInfos::Has(const std::string& aName) const {
  return std::any_of(items_.begin(), items_.end(), [&](const auto& i) { return i.first == aName; });
}

void TnxCustomInfos::Remove(const std::string& aName) {
  items_.erase(std::remove_if(items_.begin(), items_.end(), [&](const auto& i) { return i.first == aName; }),
               items_.end());
}

EnxBaseException::EnxBaseException(TnxResult aErrorCode) { Init(aErrorCode, nullptr); }

EnxBaseException::EnxBaseException(TnxResult aErrorCode, const std::string& aAltMsg) { Init(aErrorCode, &aAltMsg); }

EnxBaseException::EnxBaseException(const std::string& aMsg) { Init(0, &aMsg); }

EnxBaseException::EnxBaseException(ComponentTag, TnxResult aErrorCode, const std::string* aAltMsg,
                                   const std::string&) {
  Init(aErrorCode, aAltMsg);
}

std::shared_ptr<TnxExceptionDataContainer> EnxBaseException::ExceptionData() { return beExceptionData; }

// An empty text counts as no text, even if it was passed explicitly, and the code's standard
// message stands in.
std::string EnxBaseException::ProcessedErrorString() const {
  if (beErrorString.empty()) return nxStandardMessage(beErrorCode);
  return beErrorString;
}

// Code and text must be set before message_ is formatted, because ProcessedErrorString reads both.
// With 0x2728 and no text, the standard message is followed by "[$2728/10024]".
void EnxBaseException::Init(TnxResult aErrorCode, const std::string* aText) {
  beErrorCode = aErrorCode;
  if (aText) {
    beErrorString = *aText;
    beExtendedMsg = true;
  }
  if (beErrorCode != 0)
    message_ = nxFormat("Ostrabase: %s [$%X/%u]", ProcessedErrorString().c_str(), beErrorCode, beErrorCode);
  else
    message_ = nxFormat("Ostrabase: %s [no error code]", ProcessedErrorString().c_str());
}

}  // namespace nx::errors
