/*
 * Turns result codes and messages into EnxDatabaseError exceptions that carry this component; code
 * 0 is success for Check and "message only" for RaiseComponentError.
 */
#include "client/nxdbDataAccessComponent.h"

namespace nxdb {

void TnxDataAccessStateComponent::Check(TnxResult aResult) const {
  if (aResult != 0) throw nx::errors::EnxDatabaseError(this, aResult);
}

void TnxDataAccessStateComponent::RaiseComponentError(const std::string& aMsg, TnxResult aCode) const {
  if (aCode != 0) throw nx::errors::EnxDatabaseError(this, aCode, aMsg);
  throw nx::errors::EnxDatabaseError(this, aMsg);
}

}  // namespace nxdb
