/*
 * Turns a caught exception into a result code plus a detail text and leaves both in the thread's
 * slot. asoConvertException drives the work: it copies the hooks and the event log out of a
 * process-wide registry, lets the hooks answer first, falls back to a conversion by exception
 * type, then appends the object's description and reports to the log. The registry is the only
 * state shared between threads, and its mutex is held just for copying or editing it.
 */
#include "engine/errors/nxllConvertException.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/errors/nxllDatabaseError.h"
#include "engine/errors/nxllMessageText.h"

namespace nx::errors {

namespace {

// lock guards the other three members. nextHandle only counts up, so a removed hook's handle is
// not handed out again and a stale handle cannot hit a newer hook.
struct TnxConvertRegistry {
  std::mutex lock;
  std::vector<std::pair<int, TnxConvertHook>> hooks;
  int nextHandle = 1;
  TnxConvertEventLog eventLog;
};

// Being a function-local static, the registry is built on first use, so static initialisers
// elsewhere may register hooks.
TnxConvertRegistry& Registry() {
  static TnxConvertRegistry registry;
  return registry;
}

// "a::b<c::d>::Name" -> "Name": the part after the last "::" outside brackets.
std::string WithoutNamespace(const std::string& aName) {
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < aName.size(); ++i) {
    char c = aName[i];
    if (c == '<' || c == '(') ++depth;
    else if (c == '>' || c == ')') --depth;
    else if (c == ':' && depth == 0 && i + 1 < aName.size() && aName[i + 1] == ':') {
      // Skips both colons. Brackets count as depth, so "(anonymous namespace)::A<b::c>" gives
      // "A<b::c>": the inner "::" is seen at depth 1.
      start = i + 2;
      ++i;
    }
  }
  return aName.substr(start);
}

std::string ErrorStringWithInfos(const std::string& aErrorString, const TnxCustomInfos& aInfos) {
  return aErrorString + nxCustomInfosText(aInfos);
}

// The engine's own errors (EnxBaseException, EnxDatabaseError): their code, with the extended
// message when they carry one; an error without a code becomes 0x3CA0 with its message.
template <class TError>
void ConvertEngineError(const TError& aError, TnxResult& aCode, std::string& aMessage) {
  if (aError.ErrorCode() != 0) {
    aCode = aError.ErrorCode();
    if (aError.ExtendedMsg()) aMessage = ErrorStringWithInfos(aError.ErrorString(), aError.CustomInfos());
  } else {
    aCode = 0x3CA0;
    aMessage = aError.Message();
  }
}

// Rethrowing lets the handlers sort the exception by type. Handlers are tried from top to bottom,
// so the std::exception one must stay last or it would swallow the special cases.
void ConvertByKind(const std::exception_ptr& aException, TnxResult& aCode, std::string& aMessage) {
  try {
    std::rethrow_exception(aException);
  } catch (const EnxBaseException& e) {
    ConvertEngineError(e, aCode, aMessage);
  } catch (const EnxDatabaseError& e) {
    ConvertEngineError(e, aCode, aMessage);
  } catch (const std::system_error& e) {
    aCode = 0x2B27;
    aMessage = std::string(e.what()) + nxCustomInfo(kInfoOSError, std::to_string(e.code().value())) +
               nxCustomInfo(kInfoExceptionClass, nxExceptionClassName(e)) + nxCustomInfo(kInfoExceptionMessage, e.what());
  } catch (const std::bad_alloc&) {
    aCode = 0x2501;
    aMessage.clear();
  } catch (const std::exception& e) {
    std::string className = nxExceptionClassName(e);
    aCode = 0x3CA1;
    aMessage = nxFormat("Unexpected exception object raised: [%s] %s", className.c_str(), e.what()) +
               nxCustomInfo(kInfoExceptionClass, className) + nxCustomInfo(kInfoExceptionMessage, e.what());
  }
  // Anything else leaves here unchanged.
}

}  // namespace

std::string nxExceptionClassName(const std::exception& aException) {
  if (auto* e = dynamic_cast<const EnxBaseException*>(&aException)) return e->ClassName();
  if (auto* e = dynamic_cast<const EnxDatabaseError*>(&aException)) return e->ClassName();
  const char* mangled = typeid(aException).name();
  int status = 0;
  // __cxa_demangle allocates its result with malloc, hence std::free as the deleter.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return WithoutNamespace(status == 0 && demangled ? demangled.get() : mangled);
}

TnxResult asoConvertException(const std::exception_ptr& aException, const InxExceptionDescribable* aObject) {
  TnxResult code = 0;
  std::string message;
  bool hooked = false;
  std::vector<TnxConvertHook> hooks;
  TnxConvertEventLog eventLog;
  {
    // Hooks and log are copied here and called after the lock is released: the mutex is not
    // recursive, so a hook that registers or unregisters would otherwise deadlock. A hook removed
    // meanwhile can still be called from this copy.
    std::lock_guard<std::mutex> guard(Registry().lock);
    for (const auto& [handle, hook] : Registry().hooks) hooks.push_back(hook);
    eventLog = Registry().eventLog;
  }
  for (const auto& hook : hooks)
    if (hook(aException, code, message)) {
      hooked = true;
      break;
    }
  if (!hooked) ConvertByKind(aException, code, message);

  std::string dataText;
  if (aObject) {
    TnxExceptionDataContainer data("ExceptionData", nullptr, aObject);
    aObject->DescribeForException(data);
    if (!data.Empty()) {
      if (message.empty()) message = std::string(kOrgMarker);
      message += nxCustomInfo(kInfoExceptionData, data.Encode());
      dataText = data.AsText();
    }
  }
  // Must follow the description step, since the slot is to receive the text with the exception
  // data included.
  SetLastConvertedException(code, message);

  if (eventLog) {
    std::string what;
    try {
      std::rethrow_exception(aException);
    } catch (const std::exception& e) {
      what = e.what();
    }
    std::string text = nxFormat("Exception Cvt: %s", what.c_str());
    if (!dataText.empty()) text += "\r\n" + dataText;
    eventLog(text, code);
  }
  return code;
}

int nxRegisterConvertHook(TnxConvertHook aHook) {
  std::lock_guard<std::mutex> guard(Registry().lock);
  int handle = Registry().nextHandle++;
  Registry().hooks.emplace_back(handle, std::move(aHook));
  return handle;
}

// An unknown handle is ignored. The loop ends right after erase because erase invalidates the
// iterator.
void nxUnregisterConvertHook(int aHandle) {
  std::lock_guard<std::mutex> guard(Registry().lock);
  auto& hooks = Registry().hooks;
  for (auto it = hooks.begin(); it != hooks.end(); ++it)
    if (it->first == aHandle) {
      hooks.erase(it);
      return;
    }
}

void nxSetConvertEventLog(TnxConvertEventLog aLog) {
  std::lock_guard<std::mutex> guard(Registry().lock);
  Registry().eventLog = std::move(aLog);
}

}  // namespace nx::errors
