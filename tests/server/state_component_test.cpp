// The state-component life cycle: step tables, hooks, dependencies, vetoes and failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/errors/nxllException.h"
#include "engine/server/nxsrStateComponent.h"

namespace nx::server {
namespace {

// A component that records its hooks into a shared journal and can be told to fail or veto.
class Probe : public TnxStateComponent {
public:
  // The journal is borrowed and is written to even during destruction, so it must outlive the
  // probe; the tests declare it first.
  Probe(std::string aName, std::vector<std::string>* aJournal) : TnxStateComponent(std::move(aName)), journal(aJournal) {}
  // Closing has to happen here, while the object is still a Probe: in the base destructor, virtual
  // calls would no longer reach the hooks below.
  ~Probe() override { CloseQuietly(); }
  const char* ClassName() const override { return "Probe"; }

  // The null test matters because dependsOn is null by default; without it, a null aOther would
  // count as a dependency.
  bool DependsOn(const TnxStateComponent* aOther) const override { return aOther == dependsOn && aOther; }

  const TnxStateComponent* dependsOn = nullptr;
  std::string failIn;         // hook name that raises
  bool vetoOthers = false;    // raises EnxAbortStateChange when a linked component asks
  std::vector<std::string>* journal;

protected:
  // The entry is written before the throw, so a hook that fails still appears in the journal.
  void Hook(const char* aName) {
    journal->push_back(Name() + "." + aName);
    if (failIn == aName) throw nx::errors::EnxServerEngineException(0x2702, "hook failed");
  }
  void scInitialize() override { Hook("init"); }
  void scStart() override { Hook("start"); }
  void scStop() override { Hook("stop"); }
  void scDeactivate() override { Hook("deactivate"); }
  // The veto is thrown before the base class gets the notification; without a veto the base
  // handling stays in force.
  void scStateChanging(TnxStateComponent* aSender, TnxState aCurrent, TnxState aNext,
                       TnxStateTransition aTransition) override {
    if (vetoOthers) throw EnxAbortStateChange();
    TnxStateComponent::scStateChanging(aSender, aCurrent, aNext, aTransition);
  }
};

// A request moves one step at a time. Inactive to Started, for example, first yields Stopped with
// nxstInitializing, and a second call from Stopped yields Started with nxstStarting.
TEST(StateTables, NextStepAndTransitionOfEveryPair) {
  struct Case {
    TnxState current, requested, next;
    TnxStateTransition transition;
  };
  const Case cases[] = {
      {nxsInactive, nxsStarted, nxsStopped, nxstInitializing},
      {nxsInactive, nxsStopped, nxsStopped, nxstInitializing},
      {nxsInactive, nxsUnsupported, nxsUnsupported, nxstNone},
      {nxsStopped, nxsStarted, nxsStarted, nxstStarting},
      {nxsStopped, nxsInactive, nxsInactive, nxstDeactivating},
      {nxsStopped, nxsUnsupported, nxsInactive, nxstDeactivating},
      {nxsStarted, nxsInactive, nxsStopped, nxstStopping},
      {nxsStarted, nxsStarted, nxsStarted, nxstNone},
      {nxsUnsupported, nxsStarted, nxsUnsupported, nxstNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nxNextState(c.current, c.requested), c.next) << nxStateName(c.current) << "->" << nxStateName(c.requested);
    // The transition is looked up for the single step to c.next, not for the requested state;
    // pairs two steps apart are invalid, as the checks after the loop show.
    EXPECT_EQ(nxTransition(c.current, c.next), c.transition) << nxStateName(c.current) << "->" << nxStateName(c.next);
  }
  EXPECT_EQ(nxTransition(nxsInactive, nxsStarted), nxstInvalid);
  EXPECT_EQ(nxTransition(nxsStarted, nxsInactive), nxstInvalid);
}

TEST(StateComponent, OpenWalksUpThroughStoppedAndCloseWalksBack) {
  std::vector<std::string> journal;
  Probe p("p", &journal);
  std::vector<TnxStateTransition> transitions;
  // Reads the transition at the moment of the call. Each step reports twice, once with its
  // transition and once with nxstNone, so the four steps up and down give eight entries.
  p.OnStateTransChanged = [&](TnxStateComponent* c) { transitions.push_back(c->StateTransition()); };

  p.Open();
  EXPECT_EQ(p.State(), nxsStarted);
  EXPECT_TRUE(p.Active());
  EXPECT_TRUE(p.ActiveRuntime());
  EXPECT_TRUE(p.StartTime().has_value());
  p.Open();  // a second open does nothing
  p.Close();
  EXPECT_EQ(p.State(), nxsInactive);
  EXPECT_FALSE(p.ActiveRuntime());
  EXPECT_FALSE(p.StartTime().has_value());
  // Four entries also prove that the second Open ran no hooks.
  EXPECT_EQ(journal, (std::vector<std::string>{"p.init", "p.start", "p.stop", "p.deactivate"}));
  EXPECT_EQ(transitions, (std::vector<TnxStateTransition>{nxstInitializing, nxstNone, nxstStarting, nxstNone,
                                                          nxstStopping, nxstNone, nxstDeactivating, nxstNone}));
}

TEST(StateComponent, DependentOpenStartsWhatItDependsOnFirstAndCloseLeavesItStarted) {
  std::vector<std::string> journal;
  Probe engine("engine", &journal), session("session", &journal), database("database", &journal);
  session.dependsOn = &engine;
  database.dependsOn = &session;
  // Engine and database are not linked directly, so opening the database has to reach the engine
  // through the session.
  session.Link(&engine);
  database.Link(&session);

  database.Open();
  // The chain climbs level by level: all three are initialised before any is started, and within a
  // level the dependency goes first.
  EXPECT_EQ(journal, (std::vector<std::string>{"engine.init", "session.init", "database.init", "engine.start",
                                               "session.start", "database.start"}));
  EXPECT_EQ(engine.State(), nxsStarted);
  EXPECT_EQ(session.State(), nxsStarted);

  journal.clear();
  database.Close();
  EXPECT_EQ(journal, (std::vector<std::string>{"database.stop", "database.deactivate"}));
  EXPECT_EQ(session.State(), nxsStarted);

  // Closing what others depend on closes them first.
  database.Open();
  journal.clear();
  engine.Close();
  // Closing also goes level by level, but in reverse: all three stop before any deactivates, with
  // the dependent ahead of what it depends on.
  EXPECT_EQ(journal, (std::vector<std::string>{"database.stop", "session.stop", "engine.stop", "database.deactivate",
                                               "session.deactivate", "engine.deactivate"}));
  EXPECT_EQ(database.State(), nxsInactive);
}

// The session is initialised before the database's hook fails, and no start step follows. It
// therefore remains Stopped, while the database falls back to Inactive.
TEST(StateComponent, FailingInitialiseLeavesDependenciesStoppedAndComponentInactive) {
  std::vector<std::string> journal;
  Probe session("session", &journal), database("database", &journal);
  database.dependsOn = &session;
  database.Link(&session);
  database.failIn = "init";
  std::vector<std::string> log;
  database.EventLog = [&](const std::string& line) { log.push_back(line); };

  EXPECT_THROW(database.Open(), nx::errors::EnxServerEngineException);
  EXPECT_EQ(database.State(), nxsInactive);
  EXPECT_EQ(database.StateTransition(), nxstNone);
  EXPECT_EQ(session.State(), nxsStopped);
  // The deactivate hook ran after the failed initialise hook.
  EXPECT_EQ(journal, (std::vector<std::string>{"session.init", "database.init", "database.deactivate"}));
  ASSERT_EQ(log.size(), 1u);
  // A result of 0 from rfind with position 0 means the line starts with this prefix; the message
  // after the class name is left open.
  EXPECT_EQ(log[0].rfind("Error while changing state (Inactive -> Stopped): EnxServerEngineException: ", 0), 0u)
      << log[0];
}

// The stop and deactivate hooks run although start never completed, so a component's stop hook
// must cope with a start that broke off halfway.
TEST(StateComponent, FailingStartRunsStopAndEndsInactive) {
  std::vector<std::string> journal;
  Probe p("p", &journal);
  p.failIn = "start";
  EXPECT_THROW(p.Open(), nx::errors::EnxServerEngineException);
  EXPECT_EQ(p.State(), nxsInactive);
  EXPECT_EQ(journal, (std::vector<std::string>{"p.init", "p.start", "p.stop", "p.deactivate"}));
}

// In contrast to Open, which passes a hook's exception on to the caller, Close keeps it to itself
// and still reaches Inactive.
TEST(StateComponent, CloseSwallowsFailuresAndEndsInactive) {
  std::vector<std::string> journal;
  Probe p("p", &journal);
  p.Open();
  p.failIn = "stop";
  EXPECT_NO_THROW(p.Close());
  EXPECT_EQ(p.State(), nxsInactive);
}

// The veto comes from a linked component, with no dependency between the two. It arrives before
// the init hook, hence the empty journal, and Open absorbs the exception. The transition returns
// to nxstNone, so no half-made step remains.
TEST(StateComponent, VetoSkipsTheStepWithoutError) {
  std::vector<std::string> journal;
  Probe p("p", &journal), watcher("watcher", &journal);
  p.Link(&watcher);
  watcher.vetoOthers = true;
  EXPECT_NO_THROW(p.Open());
  EXPECT_EQ(p.State(), nxsInactive);
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(p.StateTransition(), nxstNone);
}

TEST(StateComponent, DisabledComponentRefusesToStartAndChecksNameTheComponent) {
  std::vector<std::string> journal;
  Probe p("nxThing1", &journal);
  p.SetEnabled(false);
  // Caught by hand because the text is checked too. It carries the component's name, and error
  // code 0 shows up as "[no error code]".
  try {
    p.Open();
    FAIL() << "no exception";
  } catch (const nx::errors::EnxComponentException& e) {
    EXPECT_EQ(e.ErrorCode(), 0u);
    EXPECT_EQ(std::string(e.what()), "Ostrabase: nxThing1: The Component is disabled. [no error code]");
  }
  EXPECT_EQ(p.State(), nxsInactive);

  p.SetEnabled(true);
  p.Open();
  struct Check {
    void (TnxStateComponent::*check)() const;
    bool throwsWhenStarted;
    const char* text;
  };
  // Run while p is started, so the first two checks must throw and CheckStarted must pass; after
  // Close, CheckStarted has to throw as well.
  const Check checks[] = {{&TnxStateComponent::CheckInactive, true, kMsgMustBeInactive},
                          {&TnxStateComponent::CheckInactiveOrStopped, true, kMsgMustBeInactiveOrStopped},
                          {&TnxStateComponent::CheckStarted, false, kMsgMustBeStarted}};
  for (const Check& c : checks) {
    if (c.throwsWhenStarted) {
      // The outer parentheses are required, since a call binds more tightly than the
      // member-pointer operator.
      EXPECT_THROW((p.*c.check)(), nx::errors::EnxComponentException) << c.text;
    } else {
      EXPECT_NO_THROW((p.*c.check)());
    }
  }
  p.Close();
  try {
    p.CheckStarted();
    FAIL() << "no exception";
  } catch (const nx::errors::EnxComponentException& e) {
    EXPECT_NE(std::string(e.what()).find(kMsgMustBeStarted), std::string::npos);
  }
}

// Only a.Link is called, yet both lists are filled. The inner block destroys b first; if b did not
// unlink itself, a would keep a dangling pointer.
TEST(StateComponent, LinkIsSymmetricAndDestructionUnlinks) {
  std::vector<std::string> journal;
  Probe a("a", &journal);
  {
    Probe b("b", &journal);
    a.Link(&b);
    EXPECT_EQ(a.Linked(), std::vector<TnxComponent*>{&b});
    EXPECT_EQ(b.Linked(), std::vector<TnxComponent*>{&a});
  }
  EXPECT_TRUE(a.Linked().empty());
}

}  // namespace
}  // namespace nx::server
