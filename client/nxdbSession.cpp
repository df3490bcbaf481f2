#include "client/nxdbSession.h"

namespace nxdb {

namespace {
constexpr TnxResult kNoServerEngine = 0x3C69;  // "The session is not connected to a server engine."
}

void TnxBaseSession::scInitialize() {
  if (!Engine()) Check(kNoServerEngine);
}

void TnxBaseSession::scStart() {
  nx::server::TnxServerSession* session = nullptr;
  const TnxResult result = Engine()->SessionOpen(session, bsUserName, bsPassword, "direct", EffectiveTimeout());
  Check(result);
  bsAbstractSession = session;
  bsCurrentUserName = bsUserName;
}

void TnxBaseSession::scStop() {
  nx::server::TnxServerSession* session = bsAbstractSession;
  bsAbstractSession = nullptr;
  bsCurrentUserName.clear();
  delete session;
}

TnxSession::~TnxSession() { CloseQuietly(); }

void TnxSession::SetServerEngine(nx::server::TnxServerEngine* aEngine) {
  if (aEngine == sesServerEngine) return;
  CheckInactive();
  if (sesServerEngine) Unlink(sesServerEngine);
  sesServerEngine = aEngine;
  if (aEngine) Link(aEngine);
}

bool TnxSession::DependsOn(const nx::server::TnxStateComponent* aOther) const {
  return aOther != nullptr && aOther == sesServerEngine;
}

void TnxSession::nxcLinkedDestroying(nx::server::TnxComponent* aOther) {
  if (aOther == sesServerEngine) {
    // A closing engine stops its dependents first, so this normally finds the session inactive.
    CloseQuietly();
    sesServerEngine = nullptr;
  }
}

}  // namespace nxdb
