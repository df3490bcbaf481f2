// The session component: the client's connection to an in-process server engine.
//
// A session depends on its server engine: starting the session starts the engine first, and
// stopping the engine stops the session first. Starting opens an engine session (user name,
// password, connection "direct", the effective timeout); stopping deletes it. Databases take
// their engine session from here while the session is started.
//
// Failures raise nx::errors::EnxDatabaseError naming the session.
#pragma once

#include <cstdint>
#include <string>

#include "client/nxdbDataAccessComponent.h"
#include "engine/server/nxsrServerEngine.h"

namespace nxdb {

class TnxBaseSession : public TnxDataAccessStateComponent {
public:
  explicit TnxBaseSession(std::string aName = {}) : TnxDataAccessStateComponent(std::move(aName)) {}
  const char* ClassName() const override { return "TnxBaseSession"; }

  const std::string& UserName() const { return bsUserName; }
  void SetUserName(std::string aName) { bsUserName = std::move(aName); }
  const std::string& Password() const { return bsPassword; }
  void SetPassword(std::string aPassword) { bsPassword = std::move(aPassword); }
  int32_t PasswordRetries() const { return bsPasswordRetries; }
  int64_t Timeout() const { return bsTimeout; }
  void SetTimeout(int64_t aTimeout) { bsTimeout = aTimeout; }
  // Timeout when 0 or more, else 10000 ms.
  int64_t EffectiveTimeout() const { return bsTimeout >= 0 ? bsTimeout : kDefaultTimeout; }
  // The user name of the engine session while started; empty otherwise.
  const std::string& CurrentUserName() const { return bsCurrentUserName; }

  // The engine session while started, else null. Owned by the engine; valid until the session
  // stops.
  nx::server::TnxServerSession* AbstractSession() const { return bsAbstractSession; }

  // The engine the session runs on (null when none is set).
  virtual nx::server::TnxServerEngine* Engine() const = 0;

protected:
  void scInitialize() override;
  void scStart() override;
  void scStop() override;

private:
  nx::server::TnxServerSession* bsAbstractSession = nullptr;
  std::string bsUserName;
  std::string bsPassword;
  int32_t bsPasswordRetries = 3;
  int64_t bsTimeout = -1;
  std::string bsCurrentUserName;
};

class TnxSession : public TnxBaseSession {
public:
  explicit TnxSession(std::string aName = {}) : TnxBaseSession(std::move(aName)) {}
  ~TnxSession() override;
  const char* ClassName() const override { return "TnxSession"; }

  nx::server::TnxServerEngine* ServerEngine() const { return sesServerEngine; }
  nx::server::TnxServerEngine* Engine() const override { return sesServerEngine; }
  // Links the session to aEngine (not owned; the engine must outlive the link or be destroyed,
  // which makes the session inactive and forgets it). A different engine needs an inactive
  // session ("This component must be inactive ...").
  void SetServerEngine(nx::server::TnxServerEngine* aEngine);

  bool DependsOn(const nx::server::TnxStateComponent* aOther) const override;

protected:
  void nxcLinkedDestroying(nx::server::TnxComponent* aOther) override;

private:
  nx::server::TnxServerEngine* sesServerEngine = nullptr;
};

}  // namespace nxdb
