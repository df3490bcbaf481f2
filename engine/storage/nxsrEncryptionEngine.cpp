/*
 * Keeps a process-wide table of encryption engine factories and turns a name into an engine.
 * Registering and unregistering edit the table under its lock; creation copies one factory out
 * under that lock and runs it unlocked. Exceptions derived from std::exception that the factory
 * throws come back as result codes.
 */
#include "engine/storage/nxsrEncryptionEngine.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "engine/storage/nxsrResultMessage.h"

namespace nx::storage {

namespace {

constexpr TnxResult kUnknownEngine = 0x3C8F;
constexpr TnxResult kCodelessException = 0x3CA0;  // an engine exception without a code
constexpr TnxResult kForeignException = 0x3CA1;   // any other exception

// Folds ASCII letters only, so names differing in the case of other characters stay distinct keys.
std::string Upper(const std::string& s) {
  std::string r = s;
  for (auto& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

struct Registry {
  std::mutex lock;
  // [forServer] name -> priority -> factory
  std::map<std::string, std::map<uint32_t, TnxEncryptionEngineFactory>> lists[2];
};

// Built on first use, so static initializers elsewhere can register in any order.
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

void RegisterEncryptionEngine(const std::string& aName, bool aForServer, uint32_t aPriority,
                              TnxEncryptionEngineFactory aFactory) {
  auto& r = TheRegistry();
  std::lock_guard guard(r.lock);
  // The same name, side and priority replaces the earlier factory; another priority is kept beside
  // it.
  r.lists[aForServer][Upper(aName)][aPriority] = std::move(aFactory);
}

void UnregisterEncryptionEngine(const std::string& aName, bool aForServer) {
  auto& r = TheRegistry();
  std::lock_guard guard(r.lock);
  r.lists[aForServer].erase(Upper(aName));
}

TnxResult CreateEncryptionEngine(const std::string& aName, const TnxUnicodeStrings& aPasswords,
                                 const uint8_t* aHeader, uint32_t aHeaderSize, bool aCreating, bool aForServer,
                                 std::unique_ptr<TnxBaseEncryptionEngine>& aEngine) {
  aEngine.reset();
  TnxEncryptionEngineFactory factory;
  {
    auto& r = TheRegistry();
    std::lock_guard guard(r.lock);
    auto it = r.lists[aForServer].find(Upper(aName));
    // Keys ascend, so the last entry has the highest priority: of 10 and 20, 20 wins.
    if (it != r.lists[aForServer].end() && !it->second.empty()) factory = it->second.rbegin()->second;
  }
  if (!factory)
    return ReturnWithMessage(kUnknownEngine, nx::errors::nxFormat("Unknown encryption engine: \"%s\"", aName.c_str()));
  try {
    TnxResult result = factory(aPasswords, aHeader, aHeaderSize, aCreating, aEngine);
    // 0x2A0B is the one nonzero result that leaves the engine with the caller.
    if (result != 0 && result != 0x2A0B) aEngine.reset();
    return result;
  } catch (const nx::errors::EnxBaseException& e) {
    aEngine.reset();
    // Returning code 0 would read as success.
    if (e.ErrorCode() == 0) return ReturnWithMessage(kCodelessException, e.Message());
    return ReturnWithMessage(e.ErrorCode(), e.ErrorString());
  } catch (const std::exception& e) {
    aEngine.reset();
    return ReturnWithMessage(kForeignException,
                             nx::errors::nxFormat("Unexpected exception object raised: [%s] %s", "std::exception", e.what()));
  }
}

}  // namespace nx::storage
