// The base of the client data-access components (session, database, table cursor): a state
// component whose failures are raised as EnxDatabaseError naming the component.
//
// Derived classes raise through RaiseComponentError / RaiseResult; both throw
// nx::errors::EnxDatabaseError with the component as the named component.
#pragma once

#include <string>

#include "engine/errors/nxllException.h"
#include "engine/server/nxsrStateComponent.h"

namespace nxdb {

using nx::errors::TnxResult;

// The timeout used when no component in the chain sets one (milliseconds).
inline constexpr int64_t kDefaultTimeout = 10000;

class TnxDataAccessStateComponent : public nx::server::TnxStateComponent {
public:
  explicit TnxDataAccessStateComponent(std::string aName = {}) : TnxStateComponent(std::move(aName)) {}
  const char* ClassName() const override { return "TnxDataAccessStateComponent"; }

  // Raises EnxDatabaseError naming this component when aResult is not 0 (the detail waiting in
  // the thread's last-converted-exception slot for that code goes into the text).
  void Check(TnxResult aResult) const;

protected:
  [[noreturn]] void RaiseComponentError(const std::string& aMsg, TnxResult aCode = 0) const override;
};

}  // namespace nxdb
