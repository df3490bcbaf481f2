// The engine's exceptions and result codes.
//
// Every failure inside the engine is an exception of the EnxBaseException family carrying a
// 32-bit result code (0 = none), a text and optional name=value details. Server objects catch
// them at their boundary and return the code instead (asoConvertException); client components
// raise EnxDatabaseError for a non-zero code. Codes are written as hexadecimal literals where
// they are raised, the way the engine's documentation cites them (0x2728 "Table does not exist.").
//
// Texts: all message texts are UTF-8 std::string. The marker characters of the engine's
// message conventions ("þ", U+00FE) are therefore two bytes in these strings.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace nx::errors {

using TnxResult = uint32_t;

// printf-style formatting for message texts ("%s", "%d", "%x", "%5.4f", ...).
std::string nxFormat(const char* aFormat, ...) __attribute__((format(printf, 1, 2)));
std::string nxFormatV(const char* aFormat, va_list aArgs);

// The standard message of a result code ("Unknown (server exception object has unknown error
// code)" for a code that has none).
std::string nxStandardMessage(TnxResult aErrorCode);

// Name=value details carried by an exception, in insertion order; a later pair with the same
// name replaces the earlier value.
class TnxCustomInfos {
public:
  void Set(const std::string& aName, const std::string& aValue);
  // Value of aName, or empty when absent.
  std::string Value(const std::string& aName) const;
  bool Has(const std::string& aName) const;
  void Remove(const std::string& aName);
  const std::vector<std::pair<std::string, std::string>>& Items() const { return items_; }
  bool Empty() const { return items_.empty(); }

private:
  std::vector<std::pair<std::string, std::string>> items_;
};

class TnxExceptionDataContainer;

// Base of every engine exception. The final message (what()) follows the engine's forms:
// "Ostrabase: <processed text> [$<HEX>/<decimal>]" or "... [no error code]".
class EnxBaseException : public std::exception {
public:
  // Code only: uses the detail waiting in the thread's last-converted-exception slot when it
  // was stored for the same code, else the standard message.
  explicit EnxBaseException(TnxResult aErrorCode);
  // Code and alternative text (already formatted; custom details are taken out of it).
  EnxBaseException(TnxResult aErrorCode, const std::string& aAltMsg);
  // Text without code.
  explicit EnxBaseException(const std::string& aMsg);

  EnxBaseException(const EnxBaseException&) = default;
  EnxBaseException& operator=(const EnxBaseException&) = default;
  ~EnxBaseException() override = default;

  TnxResult ErrorCode() const { return beErrorCode; }
  const std::string& ErrorString() const { return beErrorString; }
  std::string ProcessedErrorString() const;
  bool ExtendedMsg() const { return beExtendedMsg; }
  int32_t OSError() const { return beOSError; }
  const TnxCustomInfos& CustomInfos() const { return beCustomInfos; }
  TnxCustomInfos& CustomInfos() { return beCustomInfos; }
  std::shared_ptr<TnxExceptionDataContainer> ExceptionData();

  // The final message.
  const std::string& Message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }
  virtual const char* ClassName() const noexcept { return "EnxBaseException"; }

protected:
  struct ComponentTag {};
  // Used by EnxComponentException: builds the text like the forms above but keeps the slot.
  EnxBaseException(ComponentTag, TnxResult aErrorCode, const std::string* aAltMsg, const std::string& aComponentName);

  void SetMessage(std::string aMessage) { message_ = std::move(aMessage); }

  TnxResult beErrorCode = 0;
  std::string beErrorString;
  bool beExtendedMsg = false;
  TnxCustomInfos beCustomInfos;
  int32_t beOSError = 0;
  std::shared_ptr<TnxExceptionDataContainer> beExceptionData;

private:
  void Init(TnxResult aErrorCode, const std::string* aText);
  std::string message_;
};

// Declares an exception class that adds nothing but its identity.
#define NX_DECLARE_EXCEPTION(Name, Base)                                            \
  class Name : public Base {                                                        \
  public:                                                                           \
    using Base::Base;                                                               \
    const char* ClassName() const noexcept override { return #Name; }               \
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
NX_DECLARE_EXCEPTION(EnxBaseEncryptionEngineException, EnxBaseException);
NX_DECLARE_EXCEPTION(EnxBlowfishRC4EncryptionEngineException, EnxBaseEncryptionEngineException);
NX_DECLARE_EXCEPTION(EnxBaseCipherException, EnxBaseException);
NX_DECLARE_EXCEPTION(EnxBaseDictionaryException, EnxBaseException);
NX_DECLARE_EXCEPTION(EnxServerDataDictException, EnxBaseException);
NX_DECLARE_EXCEPTION(EnxBaseRegisterableEngineException, EnxBaseException);
NX_DECLARE_EXCEPTION(EnxBaseRegisterableDescriptorException, EnxBaseException);

}  // namespace nx::errors
