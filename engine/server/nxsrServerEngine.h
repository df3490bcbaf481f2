// The server engine: the in-process core of the table engine.
//
// The engine is a state component (inactive -> stopped -> started). Initializing resolves its
// memory and temporary-storage settings; starting runs the clean-up timer, a thread that once a
// second closes folders and root tables that have been idle too long or are too many. Clients
// open sessions on a started engine, databases in a session (by path or alias name), list the
// tables of a database and open cursors on them.
//
// Ownership: the engine owns its sessions, folders, alias handler and timer; a session owns its
// databases; a database owns its cursors; a folder owns its open root tables. Stopping the
// engine frees its sessions and then its folders (last first).
//
// Every session, database and cursor operation returns a result code (0 = success) and never
// lets an exception escape; its detail text waits in the thread's last-converted-exception
// slot. Setting changes and a session open on an engine that is not started raise the engine's
// component exception instead, as the client components expect.
//
// Locks, in the order they are taken: a session lock; the engine's inactive-folder and
// inactive-table lists; the engine's folder lock; a folder's databases or tables lock; a
// table's cursor lock. The clean-up thread only tries locks and gives up the tick when one is
// busy.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/server/nxsrAliasHandler.h"
#include "engine/server/nxsrErrors.h"
#include "engine/server/nxsrServerTypes.h"
#include "engine/server/nxsrStateComponent.h"
#include "engine/storage/nxsrBufferManager.h"

namespace nx::server {

class TnxServerSession;
class TnxServerFolder;
class TnxServerDatabase;
class TnxServerRootTable;

// The local date-time source of the engine (inactivity stamps, ages).
using TnxClock = std::function<std::chrono::system_clock::time_point()>;

// The cache size used when MaxRAM is 0 or less, from the physical memory in megabytes: the
// larger of half of it and all of it but max(2048, a fifth).
int32_t nxDefaultMaxRAM(int64_t aPhysicalMegabytes);
// The temporary-storage size used when TempStoreSize is negative and the volume can be asked:
// the smallest of MaxRAM * 10, the free bytes / 3 MB and the largest file size / 3 MB.
int32_t nxDefaultTempStoreSize(int32_t aMaxRAM, uint64_t aFreeBytes, uint64_t aMaxFileSize);

class TnxServerEngine : public TnxStateComponent {
public:
  // Clean-up limits.
  static constexpr size_t kMaxInactiveFolders = 16;
  static constexpr size_t kMaxInactiveTables = 256;
  static constexpr std::chrono::hours kFolderIdleLimit{16};  // 2/3 of a day
  static constexpr std::chrono::hours kTableIdleLimit{20};   // 5/6 of a day
  static constexpr std::chrono::milliseconds kCleanupInterval{1000};

  explicit TnxServerEngine(std::string aName = {});
  ~TnxServerEngine() override;
  const char* ClassName() const override { return "TnxServerEngine"; }

  // ---- settings: each setter raises "This component must be inactive ..." on an active engine.
  int32_t MaxRAM() const { return seMaxRAM; }  // megabytes; 0 or less = computed at start
  void SetMaxRAM(int32_t aMegabytes);
  const std::string& TempStorePath() const { return seTempStorePath; }  // empty = system temp dir
  void SetTempStorePath(const std::string& aPath);
  int32_t TempStoreSize() const { return seTempStoreSize; }  // megabytes; negative = computed
  void SetTempStoreSize(int32_t aMegabytes);
  const std::string& TableExtension() const { return seTableExtension; }
  // Nothing when equal to the current value (even on an active engine); otherwise the engine
  // must be inactive and the value must be an identifier (empty not allowed, "$" allowed),
  // else the component exception with 0x273A and the identifier detail.
  void SetTableExtension(const std::string& aExtension);
  const std::string& ServerName() const { return seServerName; }
  void SetServerName(const std::string& aName);
  TnxServerEngineOptions Options() const { return seOptions; }
  void SetOptions(TnxServerEngineOptions aOptions);

  // Values in force since the last initializing step.
  int32_t EffectiveMaxRAM() const { return seEffectiveMaxRAM; }
  int32_t EffectiveTempStoreSize() const { return seEffectiveTempStoreSize; }
  const std::string& EffectiveTempStorePath() const { return seEffectiveTempStorePath; }

  // The block cache of every table file; exists while the engine is stopped or started.
  nx::storage::TnxBufferManager* BufferManager() const { return seBufferManager.get(); }

  TnxSimpleAliasHandler* AliasHandler() const { return seAliasHandler; }
  // Replaces the alias handler (none: database opens by alias name fail). The engine keeps
  // owning the handler it made itself.
  void SetAliasHandler(TnxSimpleAliasHandler* aHandler) { seAliasHandler = aHandler; }

  size_t FolderCount() const;
  size_t TableCount() const { return seTableCount.load(); }
  size_t SessionCount() const;
  size_t InactiveFolderCount() const;
  size_t InactiveTableCount() const;

  // ---- sessions
  // Opens a session (owned by the engine until the client deletes it or the engine stops).
  // Raises the component exception "This component must be started ..." when the engine is
  // not started; returns 0x3C53 after a fatal failure; 0x2734 on a secure engine.
  TnxResult SessionOpen(TnxServerSession*& aSession, const std::string& aUserName, const std::string& aPassword,
                        const std::string& aConnectedFrom, int64_t aTimeout);
  TnxResult SessionOpenEx(TnxServerSession*& aSession, const std::string& aUserName, const std::string& aPassword,
                          const std::string& aConnectedFrom, int64_t aTimeout, uint32_t aClientVersion);

  // ---- clean-up
  // The local date-time source; replaceable for tests (the default is the system clock).
  void SetClock(TnxClock aClock);
  std::chrono::system_clock::time_point Now() const;
  // One tick of the clean-up timer: frees folders and root tables idle beyond their limits or
  // beyond the counts. Never waits for a busy lock: the tick then ends early.
  void CleanupTick();
  // Engine-wide explicit closing of every closable idle root table (0 when done).
  TnxResult CloseInactiveTables();
  // Frees every inactive folder.
  TnxResult CloseInactiveFolders();

  // Marks the engine fatally failed: sessions are refused with 0x3C53 until it is restarted.
  void MarkFatallyFailed() { seFatal = true; }

  // ---- used by the server objects
  const std::atomic<bool>* FatalFlag() const { return &seFatal; }
  // Finds or creates the folder of the canonical path aPath. Call with the folder lock held.
  TnxServerFolder* FolderForPath(const std::string& aPath);
  std::recursive_mutex& FoldersPadlock() { return seFoldersPadlock; }
  // Re-decides whether aFolder belongs on the inactive-folder list.
  void FolderUpdateInactive(TnxServerFolder* aFolder);
  // A root table lost its last cursor / got its first one.
  void TableBecameInactive(TnxServerRootTable* aTable);
  void TableBecameActive(TnxServerRootTable* aTable);
  void TableCountChanged(int aDelta) { seTableCount += aDelta; }
  void SessionClosing(TnxServerSession* aSession);

protected:
  void scInitialize() override;
  void scDeactivate() override;
  void scStart() override;
  void scStop() override;

private:
  friend class TnxServerFolder;
  friend class TnxServerRootTable;

  void StartTimer();
  void StopTimer();
  void FreeFolder(TnxServerFolder* aFolder);  // with the folder lock held
  bool CleanupFolders();
  bool CleanupTables();
  void RemoveFromInactiveFolders(TnxServerFolder* aFolder);
  void RemoveFromInactiveTables(TnxServerRootTable* aTable);

  // settings
  int32_t seMaxRAM = -1;
  std::string seTempStorePath;
  int32_t seTempStoreSize = -1;
  std::string seTableExtension = "nx1";
  std::string seServerName;
  TnxServerEngineOptions seOptions;
  int32_t seEffectiveMaxRAM = 0;
  int32_t seEffectiveTempStoreSize = 0;
  std::string seEffectiveTempStorePath;

  std::unique_ptr<nx::storage::TnxBufferManager> seBufferManager;
  std::unique_ptr<TnxSimpleAliasHandler> seOwnAliasHandler;
  TnxSimpleAliasHandler* seAliasHandler = nullptr;
  std::atomic<bool> seFatal{false};

  mutable std::mutex seClockLock;
  TnxClock seClock;

  // sessions, oldest first
  mutable std::recursive_mutex bseSessionsPadlock;
  std::vector<TnxServerSession*> bseSessions;

  // folders by canonical path (case-sensitive, as the file system tells them apart)
  mutable std::recursive_mutex seFoldersPadlock;
  std::map<std::string, std::unique_ptr<TnxServerFolder>> seFolders;

  // folders without databases and root tables without cursors, oldest first
  mutable std::recursive_mutex seInactiveFoldersPadlock;
  std::list<TnxServerFolder*> seInactiveFolders;
  mutable std::recursive_mutex seInactiveTablesPadlock;
  std::list<TnxServerRootTable*> seInactiveTables;

  std::atomic<size_t> seTableCount{0};

  // clean-up timer
  std::thread seCleanupThread;
  std::mutex seTimerLock;
  std::condition_variable seTimerWake;
  bool seTimerStop = false;
};

}  // namespace nx::server

#include "engine/server/nxsrServerDatabase.h"
#include "engine/server/nxsrServerFolder.h"
#include "engine/server/nxsrServerSession.h"
