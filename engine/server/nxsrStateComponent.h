// State components: the four-state life cycle shared by the server engine component and the
// client components (session, database, table cursor).
//
// A component is inactive, unsupported, stopped or started. A request for a state walks there
// one step at a time; each step is a transition (initializing, starting, stopping,
// deactivating) that runs the class's hook. Before a step, the linked components are asked:
// a component that this one depends on takes the same upward step first, a component that
// depends on this one takes the same downward step first, and any of them may veto by raising
// EnxAbortStateChange. Closing (a request for inactive) always ends inactive; any other failed
// request puts the component back to inactive and raises the failure again.
//
// Components are used from one thread; only the list of linked components is locked, so that
// linking, unlinking and broadcasting are safe from the engine's own threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/errors/nxllException.h"

namespace nx::server {

using nx::errors::TnxResult;

enum TnxState : uint8_t { nxsInactive, nxsUnsupported, nxsStopped, nxsStarted };

enum TnxStateTransition : uint8_t {
  nxstNone,
  nxstInitializing,
  nxstDeactivating,
  nxstStarting,
  nxstStopping,
  nxstInvalid
};

// Names used in messages ("Inactive", "Started", ...).
const char* nxStateName(TnxState aState);

// The next state on the way from aCurrent towards aRequested.
TnxState nxNextState(TnxState aCurrent, TnxState aRequested);
// The transition that a step from aCurrent to aNext is.
TnxStateTransition nxTransition(TnxState aCurrent, TnxState aNext);
inline bool nxIsUpward(TnxStateTransition t) { return t == nxstInitializing || t == nxstStarting; }
inline bool nxIsDownward(TnxStateTransition t) { return t == nxstDeactivating || t == nxstStopping; }

// Raised by a linked component to veto a step; the step is then skipped without error.
class EnxAbortStateChange : public std::exception {
public:
  const char* what() const noexcept override { return "EnxAbortStateChange"; }
};

// Fixed texts of the state checks.
inline constexpr const char* kMsgMustBeInactive = "This component must be inactive when performing this operation.";
inline constexpr const char* kMsgMustBeInactiveOrStopped =
    "This component must be inactive or stopped when performing this operation.";
inline constexpr const char* kMsgMustBeStarted = "This component must be started when performing this operation.";
inline constexpr const char* kMsgComponentDisabled = "The Component is disabled.";
inline constexpr const char* kMsgInvalidStateTransition = "Invalid state transition.";

// Base of every component: a name and a symmetric list of linked components.
class TnxComponent : public nx::errors::InxNamedComponent {
public:
  explicit TnxComponent(std::string aName = {});
  virtual ~TnxComponent();
  TnxComponent(const TnxComponent&) = delete;
  TnxComponent& operator=(const TnxComponent&) = delete;

  const std::string& Name() const { return cName; }
  void SetName(std::string aName) { cName = std::move(aName); }
  virtual const char* ClassName() const { return "TnxComponent"; }
  // The name, or "<unnamed CLASS instance>" when it is empty.
  std::string DisplayName() const;
  std::string ComponentName() const override { return cName; }
  std::string ComponentClassName() const override { return ClassName(); }

  // Links both ways (nothing when already linked or aOther is this or null).
  void Link(TnxComponent* aOther);
  // Removes both entries.
  void Unlink(TnxComponent* aOther);
  // A snapshot of the linked components. The pointers stay valid while the caller keeps the
  // components alive (components unlink themselves in their destructor).
  std::vector<TnxComponent*> Linked() const;

protected:
  // A linked component is being destroyed; it is already unlinked. Components that refer to
  // it (engine of a session, session of a database) forget it here.
  virtual void nxcLinkedDestroying(TnxComponent* aOther);

  // Raises the component's own exception (no code: aCode 0) naming this component.
  [[noreturn]] virtual void RaiseComponentError(const std::string& aMsg, TnxResult aCode = 0) const;

private:
  std::string cName;
  mutable std::mutex nxcDependentListLock;
  std::vector<TnxComponent*> nxcDependentList;
};

class TnxStateComponent : public TnxComponent {
public:
  using TNotify = std::function<void(TnxStateComponent*)>;

  explicit TnxStateComponent(std::string aName = {});
  // Derived classes must call Close() in their own destructor (the hooks are theirs).
  ~TnxStateComponent() override;

  const char* ClassName() const override { return "TnxStateComponent"; }

  TnxState State() const { return scState; }
  TnxStateTransition StateTransition() const { return scStateTransition; }
  // True in nxsStopped and nxsStarted.
  bool Active() const { return scState == nxsStopped || scState == nxsStarted; }
  // True asks for nxsStarted, false for nxsInactive (nothing while unsupported).
  void SetActive(bool aActive);
  void Open() { SetActive(true); }
  void Connect() { SetActive(true); }
  void Close() { SetActive(false); }
  // Walks to aState step by step (see the header comment). Raises the step's failure unless
  // aState is nxsInactive.
  void SetState(TnxState aState);

  bool Enabled() const { return scEnabled; }
  void SetEnabled(bool aEnabled) { scEnabled = aEnabled; }
  bool ActiveRuntime() const { return scActiveRuntime; }
  // Time of the last start, empty unless started.
  std::optional<std::chrono::system_clock::time_point> StartTime() const { return scStartTime; }

  TNotify OnStateChanged;
  TNotify OnStateTransChanged;
  // Optional event log: receives "Error while changing state (...)" lines.
  std::function<void(const std::string&)> EventLog;

  // Whether this component depends on aOther (a session on its engine, a database on its
  // session, a cursor on its database).
  virtual bool DependsOn(const TnxStateComponent* aOther) const;

  // The state checks; each raises the component's exception with the fixed text.
  void CheckInactive() const;
  void CheckInactiveOrStopped() const;
  void CheckStarted() const;

protected:
  // Transition hooks. A failing initialise (start) hook is followed by the deactivate (stop)
  // hook before the failure goes on.
  virtual void scInitialize() {}
  virtual void scDeactivate() {}
  virtual void scStart() {}
  virtual void scStop() {}

  // Broadcast from a linked component aSender that is about to step from aCurrent to aNext
  // (aTransition). The default applies the dependency rule; an override may veto by raising
  // EnxAbortStateChange.
  virtual void scStateChanging(TnxStateComponent* aSender, TnxState aCurrent, TnxState aNext,
                               TnxStateTransition aTransition);
  // Broadcast after a linked component changed its state.
  virtual void scStateChanged(TnxStateComponent* aSender) { (void)aSender; }

  // Walks to inactive ignoring every failure; used by destructors.
  void CloseQuietly() noexcept;

private:
  void DoStep(TnxState aNext, TnxStateTransition aTransition);
  void SetTransition(TnxStateTransition aTransition);

  TnxState scState = nxsInactive;
  TnxStateTransition scStateTransition = nxstNone;
  bool scEnabled = true;
  bool scActiveRuntime = false;
  std::optional<std::chrono::system_clock::time_point> scStartTime;
};

}  // namespace nx::server
