// The base of the engine's exceptions, the server-side exception classes and the thread's
// last-converted-exception slot.
//
// Every failure inside the engine is an exception of the EnxBaseException family carrying a
// result code (0 = none), a text and optional name=value details (nxllMessageText.h). Server
// objects catch them at their boundary and return the code instead (asoConvertException,
// nxllConvertException.h), leaving the detail text in the calling thread's slot; the code-only
// constructors pick that detail up again when they are built for the same code, which is how a
// server-side detail reaches the exception that the client raises for the returned code.
//
// Formatted forms: a text with arguments is written nxFormat(format, args...) and given to the
// text-taking constructor; the result is the same message as a formatting constructor would give.
//
// Texts are UTF-8.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "engine/errors/nxllCustomInfos.h"
#include "engine/errors/nxllErrorTable.h"

namespace nx::errors {

class TnxExceptionDataContainer;

// printf-style formatting for message texts ("%s", "%d", "%x", "%5.4f", ...).
std::string nxFormat(const char* aFormat, ...) __attribute__((format(printf, 1, 2)));
std::string nxFormatV(const char* aFormat, va_list aArgs);

// The calling thread's last-converted-exception slot: one code and one text, starting as 0 and
// empty. Written by every conversion at a server boundary and by nxSetMessage; overwritten by
// the next, so a detail only belongs to the most recent failure on that thread.
void SetLastConvertedException(TnxResult aErrorCode, const std::string& aCustomMessage);
void GetLastConvertedException(TnxResult& aErrorCode, std::string& aCustomMessage);

// Stores aErrorCode with aAltMsg in the slot and returns aErrorCode, so that a server operation
// can `return nxSetMessage(0x2728, ...)`.
TnxResult nxSetMessage(TnxResult aErrorCode, const std::string& aAltMsg);
// The same with aFormat formatted with the arguments.
TnxResult nxSetMessageFmt(TnxResult aErrorCode, const char* aFormat, ...) __attribute__((format(printf, 2, 3)));

// Base of every engine exception. The final message (Message, what()) is
//   "Ostrabase: <processed text> [$<HEX>/<decimal>]"   with a code,
//   "Ostrabase: <processed text> [no error code]"      without,
// the hexadecimal part upper case without leading zeros, trailing blank lines removed.
// Building an exception clears the text of the thread's slot.
class EnxBaseException : public std::exception {
public:
  // Code only: uses the detail waiting in the thread's slot when it was stored for the same
  // code with a non-empty text (exactly as the form with that text), else the standard message.
  explicit EnxBaseException(TnxResult aErrorCode);
  // Code and alternative text (already formatted; custom details are taken out of it).
  EnxBaseException(TnxResult aErrorCode, const std::string& aAltMsg);
  // Text without code.
  explicit EnxBaseException(const std::string& aMsg);

  EnxBaseException(const EnxBaseException&) = default;
  EnxBaseException& operator=(const EnxBaseException&) = default;
  ~EnxBaseException() override = default;

  TnxResult ErrorCode() const { return beErrorCode; }
  // The text given at construction with its custom details taken out (may be empty).
  const std::string& ErrorString() const { return beErrorString; }
  // The text with the standard-message marker expanded (the standard message for no text).
  const std::string& ProcessedErrorString() const { return beProcessedErrorString; }
  // True when the exception carries a text of its own, not only a code.
  bool ExtendedMsg() const { return beExtendedMsg; }
  // The operating-system error number ("OSError" detail), 0 when none.
  int32_t OSError() const { return beOSError; }
  const TnxCustomInfos& CustomInfos() const { return beCustomInfos; }
  TnxCustomInfos& CustomInfos() { return beCustomInfos; }
  // The exception data (decoded from a "$ExceptionData$" detail); created empty on first read.
  // Copies of the exception share it.
  std::shared_ptr<TnxExceptionDataContainer> ExceptionData() const;

  // The final message.
  const std::string& Message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }
  virtual const char* ClassName() const noexcept { return "EnxBaseException"; }

protected:
  struct ComponentTag {};
  // For component exceptions: reads the slot for the code-only form (aText null) but leaves it
  // unchanged, and leaves the message to the derived class (SetMessage).
  EnxBaseException(ComponentTag, TnxResult aErrorCode, const std::string* aText);

  void SetMessage(std::string aMessage) { message_ = std::move(aMessage); }

  TnxResult beErrorCode = 0;
  std::string beErrorString;
  std::string beProcessedErrorString;
  bool beExtendedMsg = false;
  TnxCustomInfos beCustomInfos;
  int32_t beOSError = 0;
  mutable std::shared_ptr<TnxExceptionDataContainer> beExceptionData;

private:
  void Build(TnxResult aErrorCode, const std::string* aText);
  std::string message_;
};

// Raises EnxBaseException(aErrorCode) when aErrorCode is not 0.
void nxCheck(TnxResult aErrorCode);

// Declares an exception class that adds nothing but its identity.
#define NX_DECLARE_EXCEPTION(Name, Base)                              \
  class Name : public Base {                                          \
  public:                                                             \
    using Base::Base;                                                 \
    const char* ClassName() const noexcept override { return #Name; } \
  }

// Server side: each engine raises its own class so that a handler can tell the source.
NX_DECLARE_EXCEPTION(EnxServerException, EnxBaseException);
NX_DECLARE_EXCEPTION(EnxServerEngineException, EnxServerException);
NX_DECLARE_EXCEPTION(EnxServerOSException, EnxServerException);
NX_DECLARE_EXCEPTION(EnxBaseFileException, EnxServerOSException);
NX_DECLARE_EXCEPTION(EnxBaseWin32FileException, EnxBaseFileException);
NX_DECLARE_EXCEPTION(EnxOverlappedWin32FileException, EnxBaseWin32FileException);
NX_DECLARE_EXCEPTION(EnxFileManagementException, EnxServerOSException);
NX_DECLARE_EXCEPTION(EnxFileHeaderAccessException, EnxServerException);
NX_DECLARE_EXCEPTION(Enx1xFileHeaderAccessException, EnxFileHeaderAccessException);
NX_DECLARE_EXCEPTION(Enx2xFileHeaderAccessException, EnxFileHeaderAccessException);
NX_DECLARE_EXCEPTION(EnxBaseSubEngineException, EnxServerException);
NX_DECLARE_EXCEPTION(EnxStreamEngineException, EnxBaseSubEngineException);
NX_DECLARE_EXCEPTION(EnxseStreamEngineExcpetion, EnxStreamEngineException);
NX_DECLARE_EXCEPTION(EnxBaseHeapEngineException, EnxBaseSubEngineException);
NX_DECLARE_EXCEPTION(EnxCachedHeapEngineException, EnxBaseHeapEngineException);
NX_DECLARE_EXCEPTION(EnxBaseBlockHeapEngineException, EnxBaseHeapEngineException);
NX_DECLARE_EXCEPTION(EnxNonfragmentingBlockHeapEngineException, EnxBaseBlockHeapEngineException);
NX_DECLARE_EXCEPTION(EnxBaseBlobEngineException, EnxBaseSubEngineException);
NX_DECLARE_EXCEPTION(EnxSimpleBlobEngineException, EnxBaseBlobEngineException);
NX_DECLARE_EXCEPTION(EnxSegmentedBlobEngineException, EnxBaseBlobEngineException);
NX_DECLARE_EXCEPTION(EnxBaseRecordEngineException, EnxBaseSubEngineException);
NX_DECLARE_EXCEPTION(EnxStaticRecordEngineException, EnxBaseRecordEngineException);
NX_DECLARE_EXCEPTION(EnxVariableRecordEngineException, EnxBaseRecordEngineException);
NX_DECLARE_EXCEPTION(EnxBaseRecordCompressionEngineException, EnxBaseSubEngineException);
NX_DECLARE_EXCEPTION(EnxNullRecordCompressionEngineException, EnxBaseRecordCompressionEngineException);
NX_DECLARE_EXCEPTION(EnxBaseIndicesEngineException, EnxBaseSubEngineException);
NX_DECLARE_EXCEPTION(EnxSimpleIndicesEngineException, EnxBaseIndicesEngineException);
NX_DECLARE_EXCEPTION(EnxBaseIndexEngineException, EnxBaseSubEngineException);
NX_DECLARE_EXCEPTION(EnxStaticKeyBstarTreeIndexEngineException, EnxBaseIndexEngineException);
NX_DECLARE_EXCEPTION(EnxBaseAutoIncEngineException, EnxBaseSubEngineException);
NX_DECLARE_EXCEPTION(EnxseAutoIncEngineException, EnxBaseAutoIncEngineException);
NX_DECLARE_EXCEPTION(EnxBaseTempStorageException, EnxServerException);
NX_DECLARE_EXCEPTION(EnxChunkedTempStorageException, EnxBaseTempStorageException);
NX_DECLARE_EXCEPTION(EnxBaseJournalEngineException, EnxServerException);
NX_DECLARE_EXCEPTION(Enx1xJournalEngineException, EnxBaseJournalEngineException);
NX_DECLARE_EXCEPTION(EnxBaseEncryptionEngineException, EnxBaseException);
NX_DECLARE_EXCEPTION(EnxBlowfishRC4EncryptionEngineException, EnxBaseEncryptionEngineException);
NX_DECLARE_EXCEPTION(EnxBaseCipherException, EnxBaseException);
NX_DECLARE_EXCEPTION(EnxBaseDictionaryException, EnxBaseException);
NX_DECLARE_EXCEPTION(EnxServerDataDictException, EnxBaseException);
NX_DECLARE_EXCEPTION(EnxBaseRegisterableEngineException, EnxBaseException);
NX_DECLARE_EXCEPTION(EnxBaseRegisterableDescriptorException, EnxBaseException);

// ---------------------------------------------------------------------------------------------
// Details shared by the exception families.

namespace detail {

// What a constructor makes of its code and text: the text with its custom details taken out,
// the processed text, the details, the OS error and the decoded exception data.
struct TnxExceptionParts {
  std::string errorString;
  std::string processed;
  bool extended = false;
  TnxCustomInfos infos;
  int32_t osError = 0;
  std::shared_ptr<TnxExceptionDataContainer> data;
};

// aText null means the code-only form: the slot's text is used when it was stored for
// aErrorCode and is not empty.
TnxExceptionParts nxBuildExceptionParts(TnxResult aErrorCode, const std::string* aText);

// Clears the text of the slot (code kept) / resets code and text.
void nxClearLastConvertedText();
void nxResetLastConverted();

// "%s [$%X/%u]" or "%s [no error code]".
std::string nxCodeSuffix(const std::string& aText, TnxResult aErrorCode);

}  // namespace detail

}  // namespace nx::errors
