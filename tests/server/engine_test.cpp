// The server engine component: settings, start and stop, sessions.
#include <gtest/gtest.h>

#include <string>

#include "engine/errors/nxllException.h"
#include "engine/server/nxsrServerEngine.h"
#include "server_fixture.h"

namespace nx::server {
namespace {

using testing::ServerTest;

// The marker that stands for an error code's own text. ErrorString keeps it in front of the
// detail, while ProcessedErrorString has the text in its place, such as "Invalid file extension."
// followed by the same detail.
std::string Org() { return "<[!\xC3\xBEOrg\xC3\xBE!>"; }

TEST(ServerEngineSettings, TableExtensionIsCheckedAsAnIdentifier) {
  struct Case {
    std::string value;
    std::string detail;  // empty: accepted
  };
  // The length limit is tried on both sides: 128 characters pass and 129 fail. For a letter of two
  // UTF-8 bytes the message must quote the whole character, not its first byte. A leading "$" is
  // allowed.
  const Case cases[] = {
      {"", " Empty string is not allowed."},
      {" nx1", " Leading/trailing spaces are not allowed."},
      {"nx1 ", " Leading/trailing spaces are not allowed."},
      {std::string(129, 'a'), " Maximum length of 128 characters has been exceeded."},
      {"n/1", " \"/\" is not a valid character."},
      {"n\xC3\xA4x", " \"\xC3\xA4\" is not a valid character."},
      {"$nx", ""},
      {"dat", ""},
      {std::string(128, 'a'), ""},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh engine, so a refused value can be checked against the default "nx1"
    // instead of what an earlier case set.
    TnxServerEngine engine("nxServerEngine1");
    if (c.detail.empty()) {
      EXPECT_NO_THROW(engine.SetTableExtension(c.value)) << c.value;
      EXPECT_EQ(engine.TableExtension(), c.value);
      continue;
    }
    try {
      engine.SetTableExtension(c.value);
      // ADD_FAILURE records the failure and goes on, so the remaining cases still run; FAIL would
      // leave the test here.
      ADD_FAILURE() << "accepted: " << c.value;
    } catch (const nx::errors::EnxComponentException& e) {
      EXPECT_EQ(e.ErrorCode(), 0x273Au);
      EXPECT_EQ(e.ErrorString(), Org() + c.detail);
      EXPECT_EQ(e.ProcessedErrorString(), "Invalid file extension." + c.detail);
    }
    EXPECT_EQ(engine.TableExtension(), "nx1");
  }
}

TEST(ServerEngineSettings, SettersNeedAnInactiveEngineExceptAnUnchangedExtension) {
  TnxServerEngine engine("nxServerEngine1");
  engine.SetMaxRAM(16);
  engine.SetTempStoreSize(0);
  engine.Open();
  // Setting the extension to its current value changes nothing and is accepted on an active
  // engine. The first setter below, with a different value, is refused.
  EXPECT_NO_THROW(engine.SetTableExtension("nx1"));
  const std::function<void()> setters[] = {
      [&] { engine.SetTableExtension("nx2"); }, [&] { engine.SetMaxRAM(10); },
      [&] { engine.SetTempStorePath("/tmp"); }, [&] { engine.SetTempStoreSize(1); },
      [&] { engine.SetServerName("x"); },       [&] { engine.SetOptions(TnxServerEngineOptions().With(seoReadOnly)); },
  };
  // Each setter runs on its own, so one that is wrongly accepted does not hide the others.
  for (const auto& set : setters) {
    try {
      set();
      ADD_FAILURE() << "setter accepted on an active engine";
    } catch (const nx::errors::EnxComponentException& e) {
      EXPECT_EQ(std::string(e.what()),
                "Ostrabase: nxServerEngine1: This component must be inactive when performing this operation. [no "
                "error code]");
    }
  }
  engine.Close();
  EXPECT_NO_THROW(engine.SetTableExtension("nx2"));
}

TEST(ServerEngineSettings, DefaultSizesFollowTheMachine) {
  struct Case {
    int64_t physicalMB;
    int32_t maxRam;
  };
  // Half the memory on small machines, all but 2 GB in the middle, all but a fifth above 10 GB.
  const Case cases[] = {{0, 0}, {1000, 500}, {4096, 2048}, {8192, 6144}, {16384, 13108}, {65536, 52429}};
  for (const Case& c : cases) EXPECT_EQ(nxDefaultMaxRAM(c.physicalMB), c.maxRam) << c.physicalMB;

  // 3 * 1024 * 1024 bytes. The result counts units of this size and is the smallest of three
  // limits. A file limit of 2^30 bytes holds 341 whole units, fewer than the 5000 free ones and
  // the 100 * 10 that MaxRAM allows.
  const uint64_t MB3 = 3145728;
  EXPECT_EQ(nxDefaultTempStoreSize(100, 5000 * MB3, 1u << 30), 341);     // file size limit
  EXPECT_EQ(nxDefaultTempStoreSize(100, 200 * MB3, UINT64_MAX / 2), 200);  // free space
  EXPECT_EQ(nxDefaultTempStoreSize(10, 5000 * MB3, UINT64_MAX / 2), 100);  // MaxRAM * 10
}

TEST(ServerEngineSettings, StartResolvesComputedSettings) {
  TnxServerEngine engine;
  // A path of blanks counts as not set, so starting the engine must work out a real one.
  engine.SetTempStorePath("  ");
  EXPECT_EQ(engine.BufferManager(), nullptr);
  // Moving to the stopped state already creates the buffer manager, before the engine is opened.
  // Close takes it away again.
  engine.SetState(nxsStopped);
  ASSERT_NE(engine.BufferManager(), nullptr);
  EXPECT_EQ(engine.BufferManager()->MaxRAM() > 0, engine.EffectiveMaxRAM() > 0);
  engine.Open();
  EXPECT_GT(engine.EffectiveMaxRAM(), 0);
  EXPECT_GE(engine.EffectiveTempStoreSize(), 0);
  EXPECT_FALSE(engine.EffectiveTempStorePath().empty());
  EXPECT_NE(engine.EffectiveTempStorePath(), "  ");
  engine.Close();
  EXPECT_EQ(engine.BufferManager(), nullptr);

  // Values set explicitly are taken as they are, with no computed default in their place.
  engine.SetMaxRAM(77);
  engine.SetTempStoreSize(5);
  engine.Open();
  EXPECT_EQ(engine.EffectiveMaxRAM(), 77);
  EXPECT_EQ(engine.EffectiveTempStoreSize(), 5);
}

TEST(ServerEngineSessions, SessionOpenNeedsAStartedEngine) {
  TnxServerEngine engine("nxServerEngine1");
  // Starts with a non-null value to show that SessionOpen clears the output even when it leaves by
  // an exception.
  TnxServerSession* session = reinterpret_cast<TnxServerSession*>(1);
  try {
    engine.SessionOpen(session, "", "", "direct", 10000);
    FAIL() << "no exception";
  } catch (const nx::errors::EnxComponentException& e) {
    EXPECT_EQ(std::string(e.what()),
              "Ostrabase: nxServerEngine1: This component must be started when performing this operation. [no error "
              "code]");
  }
  EXPECT_EQ(session, nullptr);
}

TEST_F(ServerTest, SessionsCarryTheClientDetailsAndDieWithTheEngine) {
  EXPECT_EQ(session->GetClientVersion(), 41100u);
  EXPECT_EQ(session->GetServerVersion(), 41100u);
  EXPECT_EQ(session->ConnectedFrom(), "direct");
  EXPECT_EQ(engine->SessionCount(), 1u);

  TnxServerSession* second = nullptr;
  // The last argument becomes the client version that the session reports. The fixture's own
  // session reports 41100.
  ASSERT_EQ(engine->SessionOpenEx(second, "u", "p", "direct", 0, 20000), 0u);
  EXPECT_EQ(second->GetClientVersion(), 20000u);
  TnxServerDatabase* db = nullptr;
  // The exclusive open would block any other database on this folder, so the exclusive open
  // further down succeeds only if deleting the session also freed this database.
  ASSERT_EQ(second->DatabaseOpen(db, "Path", dir.Path(), nullptr, omReadWrite, smExclusive, 0), 0u);
  delete second;  // frees its database: the folder can be opened exclusively again
  EXPECT_EQ(engine->SessionCount(), 1u);

  // Stopping frees the remaining sessions, their databases and then the folders.
  ASSERT_EQ(OpenDb(db, dir.Path(), smExclusive), 0u);
  // Close frees the session and the database, so the pointers to them must not be used after this
  // line.
  engine->Close();
  EXPECT_EQ(engine->SessionCount(), 0u);
  EXPECT_EQ(engine->FolderCount(), 0u);
}

TEST_F(ServerTest, FatallyFailedEngineRefusesSessionsAndCalls) {
  TnxServerDatabase* db = nullptr;
  ASSERT_EQ(OpenDb(db, dir.Path()), 0u);
  // The mark also reaches what is already open: a new session is refused, and so is a call on the
  // database opened before it.
  engine->MarkFatallyFailed();
  TnxServerSession* other = nullptr;
  EXPECT_EQ(engine->SessionOpen(other, "", "", "direct", 0), 0x3C53u);
  EXPECT_EQ(other, nullptr);
  std::vector<std::string> names;
  EXPECT_EQ(db->TableGetList(names), 0x3C53u);
}

TEST_F(ServerTest, SecureEngineRefusesUnauthenticatedSessions) {
  // Options can be set only on an inactive engine, hence the close first. That also frees the
  // fixture's session, so this test works with a pointer of its own.
  engine->Close();
  engine->SetOptions(TnxServerEngineOptions().With(seoIsSecure));
  engine->Open();
  TnxServerSession* s = nullptr;
  EXPECT_EQ(engine->SessionOpen(s, "u", "p", "direct", 0), 0x2734u);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(engine->SessionCount(), 0u);
}

}  // namespace
}  // namespace nx::server
