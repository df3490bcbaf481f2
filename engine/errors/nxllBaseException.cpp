/*
 * Builds engine exceptions from a result code and an optional text, and keeps a per-thread slot
 * that carries a failure's detail text to the exception built later for the same code.
 * Constructors go through Build, which lets nxBuildExceptionParts split the text and then composes
 * the message. The public constructors clear the slot's text afterwards, while the component
 * constructor leaves it.
 */
#include "engine/errors/nxllBaseException.h"

#include <cstdio>
#include <cstdlib>

#include "engine/errors/nxllExceptionData.h"
#include "engine/errors/nxllMessageText.h"

namespace nx::errors {

namespace {

struct TnxLastConverted {
  TnxResult code = 0;
  std::string text;
};

// Each thread gets its own slot, created on first use, so access needs no lock.
TnxLastConverted& Slot() {
  thread_local TnxLastConverted slot;
  return slot;
}

// Decimal number as the OSError detail holds it; 0 when it does not parse.
int32_t ParseOSError(const std::string& aText) {
  if (aText.empty()) return 0;
  char* end = nullptr;
  long long v = std::strtoll(aText.c_str(), &end, 10);
  // Rejects trailing characters ("5x" gives 0) and values outside 32 bits; strtoll clamps on
  // overflow, and the clamped value fails the range test too.
  if (end == aText.c_str() || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return 0;
  return static_cast<int32_t>(v);
}

}  // namespace

std::string nxFormatV(const char* aFormat, va_list aArgs) {
  va_list copy;
  // The measuring pass uses up the argument list it is given, so it runs on a copy and leaves
  // aArgs for the second pass.
  va_copy(copy, aArgs);
  int n = std::vsnprintf(nullptr, 0, aFormat, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::string s(static_cast<size_t>(n), '\0');
  // The extra 1 leaves room for the terminator, which lands on the string's own closing null.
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

void SetLastConvertedException(TnxResult aErrorCode, const std::string& aCustomMessage) {
  Slot().code = aErrorCode;
  Slot().text = aCustomMessage;
}

void GetLastConvertedException(TnxResult& aErrorCode, std::string& aCustomMessage) {
  aErrorCode = Slot().code;
  aCustomMessage = Slot().text;
}

TnxResult nxSetMessage(TnxResult aErrorCode, const std::string& aAltMsg) {
  SetLastConvertedException(aErrorCode, aAltMsg);
  return aErrorCode;
}

TnxResult nxSetMessageFmt(TnxResult aErrorCode, const char* aFormat, ...) {
  va_list args;
  va_start(args, aFormat);
  std::string s = nxFormatV(aFormat, args);
  va_end(args);
  return nxSetMessage(aErrorCode, s);
}

namespace detail {

// An empty text is enough to disable the slot, since the code-only form ignores it even when the
// code matches.
void nxClearLastConvertedText() { Slot().text.clear(); }

void nxResetLastConverted() {
  Slot().code = 0;
  Slot().text.clear();
}

std::string nxCodeSuffix(const std::string& aText, TnxResult aErrorCode) {
  // Code 10501 gives "text [$2905/10501]".
  if (aErrorCode != 0) return nxFormat("%s [$%X/%u]", aText.c_str(), aErrorCode, aErrorCode);
  return nxFormat("%s [no error code]", aText.c_str());
}

TnxExceptionParts nxBuildExceptionParts(TnxResult aErrorCode, const std::string* aText) {
  TnxExceptionParts parts;
  std::string slotText;
  if (!aText) {
    const TnxLastConverted& slot = Slot();
    // A different code means the text belongs to another failure, so it is not used.
    if (slot.code == aErrorCode && !slot.text.empty()) {
      slotText = slot.text;
      aText = &slotText;
    }
  }
  if (aText) {
    // Set for a text passed in even when it is empty; only the code-only form without a matching
    // detail leaves it false.
    parts.extended = true;
    parts.errorString = nxTakeCustomInfos(*aText, parts.infos);
    std::string osError = parts.infos.Value(kInfoOSError);
    if (!osError.empty()) parts.osError = ParseOSError(osError);
    std::string data = parts.infos.Value(kInfoExceptionData);
    if (!data.empty()) {
      // An exception under construction must not fail: a detail that cannot be decoded stays
      // among the details as it is.
      parts.data = TnxExceptionDataContainer::TryDecode(data);
      if (parts.data) parts.infos.Remove(kInfoExceptionData);
    }
  }
  parts.processed = nxProcessedText(parts.errorString, aErrorCode);
  return parts;
}

}  // namespace detail

EnxBaseException::EnxBaseException(TnxResult aErrorCode) {
  // Build must come first: clearing the slot earlier would lose the detail that the code-only form
  // looks for.
  Build(aErrorCode, nullptr);
  detail::nxClearLastConvertedText();
}

EnxBaseException::EnxBaseException(TnxResult aErrorCode, const std::string& aAltMsg) {
  Build(aErrorCode, &aAltMsg);
  detail::nxClearLastConvertedText();
}

EnxBaseException::EnxBaseException(const std::string& aMsg) {
  Build(0, &aMsg);
  detail::nxClearLastConvertedText();
}

// The message that Build composes here is provisional, and the derived class replaces it through
// SetMessage.
EnxBaseException::EnxBaseException(ComponentTag, TnxResult aErrorCode, const std::string* aText) {
  Build(aErrorCode, aText);
}

void EnxBaseException::Build(TnxResult aErrorCode, const std::string* aText) {
  detail::TnxExceptionParts parts = detail::nxBuildExceptionParts(aErrorCode, aText);
  beErrorCode = aErrorCode;
  beErrorString = std::move(parts.errorString);
  beProcessedErrorString = std::move(parts.processed);
  beExtendedMsg = parts.extended;
  beCustomInfos = std::move(parts.infos);
  beOSError = parts.osError;
  beExceptionData = std::move(parts.data);
  // Trailing blank lines are removed from the message only; beProcessedErrorString keeps them.
  message_ = "Ostrabase: " + detail::nxCodeSuffix(nxRemoveTrailingBlankLines(beProcessedErrorString), beErrorCode);
}

std::shared_ptr<TnxExceptionDataContainer> EnxBaseException::ExceptionData() const {
  // Copies share the container only if it existed when they were made; a copy taken before the
  // first read creates its own.
  if (!beExceptionData) beExceptionData = std::make_shared<TnxExceptionDataContainer>("ExceptionData");
  return beExceptionData;
}

void nxCheck(TnxResult aErrorCode) {
  // Uses the code-only form, so a detail waiting in the slot for this code ends up in the
  // exception.
  if (aErrorCode != 0) throw EnxBaseException(aErrorCode);
}

}  // namespace nx::errors
