/*
 * Drives components through their states with two tables: one gives the next state on the way to
 * the requested one, the other names the transition of that step. SetState loops over the steps
 * and handles failures, while DoStep carries out one step: it asks the linked components, runs the
 * hook, stores the new state and tells the others. A linked component may answer the question by
 * calling its own SetState, so a request can recurse through the links. The link lists are
 * symmetric and locked; the state fields are not.
 */
#include "engine/server/nxsrStateComponent.h"

#include <algorithm>

#include "engine/errors/nxllException.h"
#include "engine/server/nxsrErrors.h"

namespace nx::server {

namespace {

// Next step from the current state (row) towards the requested state (column).
constexpr TnxState kNextState[4][4] = {
    /* Inactive    */ {nxsInactive, nxsUnsupported, nxsStopped, nxsStopped},
    /* Unsupported */ {nxsUnsupported, nxsUnsupported, nxsUnsupported, nxsUnsupported},
    /* Stopped     */ {nxsInactive, nxsInactive, nxsStopped, nxsStarted},
    /* Started     */ {nxsStopped, nxsStopped, nxsStopped, nxsStarted},
};

// The transition of a step from the current state (row) to the next state (column).
constexpr TnxStateTransition kTransition[4][4] = {
    /* Inactive    */ {nxstNone, nxstNone, nxstInitializing, nxstInvalid},
    /* Unsupported */ {nxstInvalid, nxstNone, nxstInvalid, nxstInvalid},
    /* Stopped     */ {nxstDeactivating, nxstInvalid, nxstNone, nxstStarting},
    /* Started     */ {nxstInvalid, nxstInvalid, nxstStopping, nxstNone},
};

}  // namespace

const char* nxStateName(TnxState aState) {
  switch (aState) {
    case nxsInactive: return "Inactive";
    case nxsUnsupported: return "Unsupported";
    case nxsStopped: return "Stopped";
    case nxsStarted: return "Started";
  }
  return "?";
}

// A request can need several steps: from inactive towards started the table gives stopped first,
// and from stopped it gives started. A result equal to aCurrent means that the request is met or
// cannot be reached.
TnxState nxNextState(TnxState aCurrent, TnxState aRequested) { return kNextState[aCurrent][aRequested]; }

TnxStateTransition nxTransition(TnxState aCurrent, TnxState aNext) { return kTransition[aCurrent][aNext]; }

// ---- TnxComponent ------------------------------------------------------------------------

TnxComponent::TnxComponent(std::string aName) : cName(std::move(aName)) {}

TnxComponent::~TnxComponent() {
  std::vector<TnxComponent*> linked;
  {
    std::lock_guard lock(nxcDependentListLock);
    // Emptying the list first lets the loop below run without holding this component's lock, so it
    // takes one lock at a time and needs no address order.
    linked.swap(nxcDependentList);
  }
  for (TnxComponent* other : linked) {
    {
      std::lock_guard lock(other->nxcDependentListLock);
      auto& list = other->nxcDependentList;
      list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    // Called with no list lock held, so an override may itself link, unlink or call Linked().
    other->nxcLinkedDestroying(this);
  }
}

std::string TnxComponent::DisplayName() const { return nx::errors::nxComponentDisplayName(this); }

void TnxComponent::Link(TnxComponent* aOther) {
  if (!aOther || aOther == this) return;
  // Both lists are changed under their own locks, taken in address order.
  TnxComponent* first = this < aOther ? this : aOther;
  TnxComponent* second = this < aOther ? aOther : this;
  std::scoped_lock lock(first->nxcDependentListLock, second->nxcDependentListLock);
  // Each side is tested separately, so linking a pair again adds no second entry, and one Unlink
  // is enough to part them.
  if (std::find(nxcDependentList.begin(), nxcDependentList.end(), aOther) == nxcDependentList.end())
    nxcDependentList.push_back(aOther);
  if (std::find(aOther->nxcDependentList.begin(), aOther->nxcDependentList.end(), this) ==
      aOther->nxcDependentList.end())
    aOther->nxcDependentList.push_back(this);
}

void TnxComponent::Unlink(TnxComponent* aOther) {
  if (!aOther || aOther == this) return;
  TnxComponent* first = this < aOther ? this : aOther;
  TnxComponent* second = this < aOther ? aOther : this;
  std::scoped_lock lock(first->nxcDependentListLock, second->nxcDependentListLock);
  nxcDependentList.erase(std::remove(nxcDependentList.begin(), nxcDependentList.end(), aOther),
                         nxcDependentList.end());
  aOther->nxcDependentList.erase(
      std::remove(aOther->nxcDependentList.begin(), aOther->nxcDependentList.end(), this),
      aOther->nxcDependentList.end());
}

std::vector<TnxComponent*> TnxComponent::Linked() const {
  std::lock_guard lock(nxcDependentListLock);
  return nxcDependentList;
}

void TnxComponent::nxcLinkedDestroying(TnxComponent*) {}

void TnxComponent::RaiseComponentError(const std::string& aMsg, TnxResult aCode) const {
  nxsrRaiseComponentError(*this, aMsg, aCode);
}

// ---- TnxStateComponent -------------------------------------------------------------------

TnxStateComponent::TnxStateComponent(std::string aName) : TnxComponent(std::move(aName)) {}

TnxStateComponent::~TnxStateComponent() = default;

void TnxStateComponent::SetActive(bool aActive) {
  if (aActive)
    SetState(nxsStarted);
  else if (scState != nxsUnsupported)
    SetState(nxsInactive);
}

void TnxStateComponent::SetTransition(TnxStateTransition aTransition) {
  // The handler hears only real changes, not a transition set to the value it already has.
  if (scStateTransition == aTransition) return;
  scStateTransition = aTransition;
  if (OnStateTransChanged) OnStateTransChanged(this);
}

// Takes one step per pass and reads the state afresh each time. Closing a started component runs
// started to stopped, then stopped to inactive, so scStop comes before scDeactivate.
void TnxStateComponent::SetState(TnxState aState) {
  while (scState != aState) {
    const TnxState current = scState;
    const TnxState next = nxNextState(current, aState);
    if (next == current) return;  // nothing more can be reached (unsupported)
    const TnxStateTransition transition = nxTransition(current, next);
    try {
      DoStep(next, transition);
    } catch (...) {
      if (aState == nxsInactive) {
        // Closing always ends inactive: the failed step counts as taken.
        scState = next;
        scActiveRuntime = false;
        scStartTime.reset();
        continue;
      }
      // The failure is kept before anything else runs, because logging and closing can raise and
      // catch exceptions of their own; the caller must still get the first one.
      std::exception_ptr failure = std::current_exception();
      if (EventLog) {
        std::string cls = "Exception", msg;
        try {
          std::rethrow_exception(failure);
        } catch (const nx::errors::EnxBaseException& e) {
          cls = e.ClassName();
          msg = e.Message();
        } catch (const std::exception& e) {
          msg = e.what();
        } catch (...) {
        }
        EventLog(nx::errors::nxFormat("Error while changing state (%s -> %s): %s: %s", nxStateName(current),
                                      nxStateName(next), cls.c_str(), msg.c_str()));
      }
      CloseQuietly();
      std::rethrow_exception(failure);
    }
    // DoStep returns normally after a veto and leaves the state as it was; without this test the
    // loop would ask for the same step forever.
    if (scState == current) return;  // vetoed or nothing to do
  }
}

void TnxStateComponent::DoStep(TnxState aNext, TnxStateTransition aTransition) {
  const TnxStateTransition previous = scStateTransition;
  const TnxState current = scState;
  SetTransition(aTransition);
  // Restores the earlier transition on each way out, including a veto and a raised failure. A
  // value left other than nxstNone would make linked components skip this one in their broadcasts.
  struct RestoreTransition {
    TnxStateComponent* self;
    TnxStateTransition previous;
    ~RestoreTransition() { self->SetTransition(previous); }
  } restore{this, previous};

  // Ask the linked components; a veto skips the step without error.
  try {
    for (TnxComponent* c : Linked()) {
      auto* other = dynamic_cast<TnxStateComponent*>(c);
      // Links go both ways, so a component that steps in answer to this broadcast finds this one
      // in its own list. Skipping components that are in a transition stops the two from calling
      // each other without end.
      if (!other || other->scStateTransition != nxstNone) continue;
      other->scStateChanging(this, current, aNext, aTransition);
    }
  } catch (const EnxAbortStateChange&) {
    return;
  }
  if (aNext == current) return;

  switch (aTransition) {
    case nxstInitializing:
    case nxstStarting: {
      // Tested after the broadcast, so components this one depends on may already have stepped up.
      // It raises outside the try below, so no cleanup hook runs for a hook that never started.
      if (!scEnabled) RaiseComponentError(kMsgComponentDisabled);
      const bool init = aTransition == nxstInitializing;
      try {
        if (init)
          scInitialize();
        else
          scStart();
      } catch (...) {
        // A failure of the cleanup hook is dropped so that the throw below passes on the failure
        // of the first hook.
        try {
          if (init)
            scDeactivate();
          else
            scStop();
        } catch (...) {
        }
        throw;
      }
      break;
    }
    case nxstDeactivating: scDeactivate(); break;
    case nxstStopping: scStop(); break;
    case nxstInvalid: RaiseComponentError(kMsgInvalidStateTransition);
    case nxstNone: break;
  }

  // Stored before the broadcast, so a linked component that reads State() in scStateChanged sees
  // the new state.
  scState = aNext;
  for (TnxComponent* c : Linked()) {
    auto* other = dynamic_cast<TnxStateComponent*>(c);
    if (!other || other->scStateTransition != nxstNone) continue;
    other->scStateChanged(this);
  }
  scActiveRuntime = aNext == nxsStarted;
  // At this point ActiveRuntime() is already up to date, while StartTime() still holds its value
  // from before the step.
  if (OnStateChanged) OnStateChanged(this);
  if (aNext == nxsStarted)
    scStartTime = std::chrono::system_clock::now();
  else
    scStartTime.reset();
}

void TnxStateComponent::scStateChanging(TnxStateComponent* aSender, TnxState, TnxState aNext,
                                        TnxStateTransition aTransition) {
  // Would this component itself take the same step towards aNext?
  const TnxState myNext = nxNextState(scState, aNext);
  // Keeps a component from being moved the wrong way. When a session initializes towards stopped
  // while its engine is already started, the engine's own next state is also stopped, but by
  // nxstStopping instead of nxstInitializing, so the engine stays started.
  if (myNext != aNext || nxTransition(scState, myNext) != aTransition) return;
  if ((nxIsUpward(aTransition) && aSender->DependsOn(this)) ||
      (nxIsDownward(aTransition) && DependsOn(aSender)))
    SetState(aNext);
}

// With this default the rule in scStateChanging moves nothing; a class takes part in it by naming
// here what it depends on.
bool TnxStateComponent::DependsOn(const TnxStateComponent*) const { return false; }

void TnxStateComponent::CheckInactive() const {
  // Unsupported passes as inactive, since neither state counts as active.
  if (scState != nxsInactive && scState != nxsUnsupported) RaiseComponentError(kMsgMustBeInactive);
}

void TnxStateComponent::CheckInactiveOrStopped() const {
  // Only started is refused, so an unsupported component passes too.
  if (scState == nxsStarted) RaiseComponentError(kMsgMustBeInactiveOrStopped);
}

void TnxStateComponent::CheckStarted() const {
  if (scState != nxsStarted) RaiseComponentError(kMsgMustBeStarted);
}

void TnxStateComponent::CloseQuietly() noexcept {
  try {
    // SetState calls this while it holds a failure to raise again, so nothing may escape from here
    // and take that failure's place.
    SetState(nxsInactive);
  } catch (...) {
  }
  // SetState(nxsInactive) swallows step failures; a broadcast veto can still leave a state.
}

}  // namespace nx::server
