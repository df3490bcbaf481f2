/*
 * Keeps the server's sessions, folders and buffer manager through the engine's life. Initializing
 * turns the configured settings into effective ones and makes the buffer manager; starting
 * launches a thread that calls CleanupTick at intervals; stopping ends that thread, then frees
 * sessions and after them folders. Folders and root tables that fall out of use wait on two lists,
 * oldest first, and each stores an iterator to its own entry so that it can leave without a
 * search. Clean-up frees from the front when a list is too long or its oldest entry has waited too
 * long, and gives up its turn when it finds a list, folder or table lock busy.
 */
#include "engine/server/nxsrServerEngine.h"

#include <algorithm>
#include <limits>

#include "engine/server/nxsrIdentifier.h"
#include "engine/server/nxsrServerRootTable.h"
#include "platform/memory_status.h"
#include "engine/storage/nxsrFileHeaderAccess.h"

namespace nx::server {

namespace {

// Strips spaces only, not tabs. A string of nothing but spaces becomes empty, which scInitialize
// treats as "no path set".
std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

}  // namespace

// Leaves the larger of 2048 MB and a fifth of the memory to the rest of the machine, but claims at
// least half. With 8192 MB the reserve is 2048 and the result 6144; with 16384 MB the reserve is
// 3276 and the result 13108; with 2000 MB the reserve exceeds the total, so half, 1000, is used.
// Zero or negative input gives 0.
int32_t nxDefaultMaxRAM(int64_t aPhysicalMegabytes) {
  const int64_t t = std::max<int64_t>(aPhysicalMegabytes, 0);
  const int64_t mb = std::max(t / 2, t - std::max<int64_t>(2048, 2 * t / 10));
  return static_cast<int32_t>(std::min<int64_t>(mb, std::numeric_limits<int32_t>::max()));
}

// Takes the smallest of ten times aMaxRAM, a third of the free space and a third of the largest
// file, in megabytes (3145728 is 3 * 1048576). With aMaxRAM 1000, 9 GB free and no tighter file
// limit that is min(10000, 3072) = 3072.
int32_t nxDefaultTempStoreSize(int32_t aMaxRAM, uint64_t aFreeBytes, uint64_t aMaxFileSize) {
  // Widened before multiplying, because ten times a large aMaxRAM does not fit 32 bits. The byte
  // counts are divided while still unsigned, so the quotients fit the signed type.
  const int64_t mb = std::min<int64_t>({int64_t{aMaxRAM} * 10, static_cast<int64_t>(aFreeBytes / 3145728),
                                        static_cast<int64_t>(aMaxFileSize / 3145728)});
  return static_cast<int32_t>(std::clamp<int64_t>(mb, 0, std::numeric_limits<int32_t>::max()));
}

// seAliasHandler is a plain pointer that starts out at the engine's own handler; seOwnAliasHandler
// keeps that one alive.
TnxServerEngine::TnxServerEngine(std::string aName) : TnxStateComponent(std::move(aName)) {
  seOwnAliasHandler = std::make_unique<TnxSimpleAliasHandler>(Name() + "_AliasHandler");
  seAliasHandler = seOwnAliasHandler.get();
}

// Closing has to happen here, while the members that the stopping steps work on still exist.
TnxServerEngine::~TnxServerEngine() { CloseQuietly(); }

// ---- settings --------------------------------------------------------------------------

void TnxServerEngine::SetMaxRAM(int32_t aMegabytes) {
  // scInitialize derives the effective limit from this value once, so a change on a running engine
  // would not reach the buffer manager.
  CheckInactive();
  seMaxRAM = aMegabytes;
}

void TnxServerEngine::SetTempStorePath(const std::string& aPath) {
  CheckInactive();
  seTempStorePath = aPath;
}

void TnxServerEngine::SetTempStoreSize(int32_t aMegabytes) {
  CheckInactive();
  seTempStoreSize = aMegabytes;
}

void TnxServerEngine::SetTableExtension(const std::string& aExtension) {
  // Setting the present extension again passes in any state. The comparison respects letter case,
  // so a change of case alone counts as a change.
  if (aExtension == seTableExtension) return;
  CheckInactive();
  // The check returns just a code and leaves its explanation in the last-message store, from which
  // it is fetched for the raised error.
  if (TnxResult r = nxCheckIdentifier(aExtension, kCodeInvalidFileExtension, false, true)) {
    TnxResult code = 0;
    std::string detail;
    nxsrGetLastMessage(code, detail);
    RaiseComponentError(detail, r);
  }
  seTableExtension = aExtension;
}

void TnxServerEngine::SetServerName(const std::string& aName) {
  CheckInactive();
  seServerName = aName;
}

void TnxServerEngine::SetOptions(TnxServerEngineOptions aOptions) {
  CheckInactive();
  seOptions = aOptions;
}

// ---- state transitions -----------------------------------------------------------------

void TnxServerEngine::scInitialize() {
  // Every table file format and engine must be known before the first table opens.
  nx::storage::RegisterFileHeaderFormats();

  // Results go into separate effective fields, so the configured values stay as set and are
  // evaluated afresh at the next initialization.
  seEffectiveTempStorePath = Trim(seTempStorePath);
  if (seEffectiveTempStorePath.empty()) seEffectiveTempStorePath = nx::platform::TemporaryDirectory();

  // Zero or less asks for the calculated default. If the physical memory cannot be determined, it
  // counts as 0 and the limit becomes 0.
  if (seMaxRAM > 0)
    seEffectiveMaxRAM = seMaxRAM;
  else
    seEffectiveMaxRAM =
        nxDefaultMaxRAM(static_cast<int64_t>(nx::platform::TotalPhysicalMemory().value_or(0) / 1048576));

  // Only a negative setting asks for a default; 0 is kept as 0. The default needs the effective
  // path and RAM limit, so both must be settled before this, and it stays 0 when the volume cannot
  // be queried.
  seEffectiveTempStoreSize = seTempStoreSize;
  if (seTempStoreSize < 0) {
    seEffectiveTempStoreSize = 0;
    if (auto space = nx::platform::VolumeSpaceOf(seEffectiveTempStorePath))
      seEffectiveTempStoreSize = nxDefaultTempStoreSize(seEffectiveMaxRAM, space->freeToCaller, space->maxFileSize);
  }
  seBufferManager = std::make_unique<nx::storage::TnxBufferManager>(seEffectiveTempStorePath);
  seBufferManager->SetMaxRAM(seEffectiveMaxRAM);
}

// Tables reach the buffer manager through the engine, so it may go only after scStop has freed the
// folders.
void TnxServerEngine::scDeactivate() { seBufferManager.reset(); }

void TnxServerEngine::scStart() { StartTimer(); }

// The timer stops first, so no clean-up tick walks the lists while they are taken apart. Sessions
// go before folders because a database calls its folder when it is destroyed.
void TnxServerEngine::scStop() {
  StopTimer();
  // Sessions, last first (a session frees its databases and their cursors).
  for (;;) {
    // The session is picked under the lock but deleted outside it: its closing goes on into
    // databases, cursors and folders, which take locks of their own. The loop ends because each
    // deleted session leaves the list.
    TnxServerSession* last = nullptr;
    {
      std::lock_guard lock(bseSessionsPadlock);
      if (bseSessions.empty()) break;
      last = bseSessions.back();
    }
    delete last;  // unlinks itself
  }
  // Folders, last first.
  std::lock_guard lock(seFoldersPadlock);
  while (!seFolders.empty()) FreeFolder(std::prev(seFolders.end())->second.get());
}

void TnxServerEngine::StartTimer() {
  {
    // Clears the flag a previous StopTimer left set; otherwise a restarted thread would end at
    // once.
    std::lock_guard lock(seTimerLock);
    seTimerStop = false;
  }
  seCleanupThread = std::thread([this] {
    std::unique_lock lock(seTimerLock);
    while (!seTimerStop) {
      // True means a stop was requested, false that the interval has passed. The predicate also
      // catches a stop signalled while a tick was running, when nobody was waiting for the
      // notification.
      if (seTimerWake.wait_for(lock, kCleanupInterval, [this] { return seTimerStop; })) break;
      // Released for the tick so that StopTimer can set its flag meanwhile.
      lock.unlock();
      try {
        CleanupTick();
      } catch (...) {
        // A failing tick is dropped; the next one tries again.
      }
      lock.lock();
    }
  });
}

// Returns only when the thread has ended; a tick already under way is finished first. Harmless
// when no thread was started or it was joined before.
void TnxServerEngine::StopTimer() {
  {
    std::lock_guard lock(seTimerLock);
    seTimerStop = true;
  }
  seTimerWake.notify_all();
  if (seCleanupThread.joinable()) seCleanupThread.join();
}

// ---- counts ----------------------------------------------------------------------------

size_t TnxServerEngine::FolderCount() const {
  // The count is a snapshot, as are the three below: it may be outdated as soon as the lock is
  // released.
  std::lock_guard lock(seFoldersPadlock);
  return seFolders.size();
}

size_t TnxServerEngine::SessionCount() const {
  std::lock_guard lock(bseSessionsPadlock);
  return bseSessions.size();
}

size_t TnxServerEngine::InactiveFolderCount() const {
  std::lock_guard lock(seInactiveFoldersPadlock);
  return seInactiveFolders.size();
}

size_t TnxServerEngine::InactiveTableCount() const {
  std::lock_guard lock(seInactiveTablesPadlock);
  return seInactiveTables.size();
}

// ---- sessions --------------------------------------------------------------------------

TnxResult TnxServerEngine::SessionOpen(TnxServerSession*& aSession, const std::string& aUserName,
                                       const std::string& aPassword, const std::string& aConnectedFrom,
                                       int64_t aTimeout) {
  // A client that states no version is taken to have the engine's own.
  return SessionOpenEx(aSession, aUserName, aPassword, aConnectedFrom, aTimeout, kEngineVersion);
}

// aSession is set as the last step, so it stays null on every failure.
TnxResult TnxServerEngine::SessionOpenEx(TnxServerSession*& aSession, const std::string& aUserName,
                                         const std::string& aPassword, const std::string& aConnectedFrom,
                                         int64_t aTimeout, uint32_t aClientVersion) {
  aSession = nullptr;
  CheckStarted();  // raised, not returned
  return nxsrGuard([&]() -> TnxResult {
    TnxDeadlineScope deadline(aTimeout);
    if (seFatal)
      return nxsrSetMessage(kCodeFatalFailure,
                            "A fatal error has occurred. Server operations are suspended until the server is "
                            "restarted. Check exception log at server for further information");
    auto session = std::make_unique<TnxServerSession>(this, aClientVersion, aConnectedFrom, aPassword,
                                                      aUserName, aTimeout);
    // The refused session is freed on return without ever having been listed; SessionClosing
    // ignores such a session.
    if (seOptions.Has(seoIsSecure) && !session->Authenticated()) return 0x2734;
    {
      std::lock_guard lock(bseSessionsPadlock);
      // Listed while the unique_ptr still owns it, so a failing push_back frees the session.
      bseSessions.push_back(session.get());
    }
    aSession = session.release();
    return 0;
  });
}

void TnxServerEngine::SessionClosing(TnxServerSession* aSession) {
  bool last = false;
  {
    std::lock_guard lock(bseSessionsPadlock);
    auto it = std::find(bseSessions.begin(), bseSessions.end(), aSession);
    // A session that was never listed must not count as the last one leaving and trigger the
    // closing below.
    if (it == bseSessions.end()) return;
    bseSessions.erase(it);
    last = bseSessions.empty();
  }
  // Runs after the session lock is released, since closing takes folder and table locks and may
  // pause between attempts. Tables go first, as that can leave their folders inactive.
  if (last && seOptions.Has(seoCloseAllWhenInactive)) {
    CloseInactiveTables();
    CloseInactiveFolders();
  }
}

// ---- folders ---------------------------------------------------------------------------

TnxServerFolder* TnxServerEngine::FolderForPath(const std::string& aPath) {
  // Held across search and insertion, so two callers asking for one path get the same folder. The
  // engine keeps ownership; the result is borrowed.
  std::lock_guard lock(seFoldersPadlock);
  auto it = seFolders.find(aPath);
  if (it != seFolders.end()) return it->second.get();
  auto folder = std::make_unique<TnxServerFolder>(this, aPath);
  TnxServerFolder* result = folder.get();
  seFolders.emplace(aPath, std::move(folder));
  return result;
}

void TnxServerEngine::FreeFolder(TnxServerFolder* aFolder) {
  // scStop and CleanupFolders call this with the lock already held, so it must stay recursive.
  std::lock_guard lock(seFoldersPadlock);
  // Must come before the destruction, or the list would keep a pointer to a freed folder.
  RemoveFromInactiveFolders(aFolder);
  auto it = seFolders.find(aFolder->Path());
  // The pointer is compared as well as the path, so another folder registered under the same path
  // is left alone.
  if (it == seFolders.end() || it->second.get() != aFolder) return;
  // Taken out of the map before it is destroyed, so code running during the destruction cannot
  // find a half-freed folder there.
  std::unique_ptr<TnxServerFolder> owned = std::move(it->second);
  seFolders.erase(it);
  owned.reset();  // closes its tables
}

void TnxServerEngine::FolderUpdateInactive(TnxServerFolder* aFolder) {
  if (aFolder->Destroying()) return;
  // Asked before the list lock is taken: the check takes the folder's own locks, and cursor
  // opening holds the tables lock when it goes for an inactive list.
  const bool inactive = aFolder->IsInactive();
  std::lock_guard lock(seInactiveFoldersPadlock);
  if (inactive) {
    if (aFolder->sfInactiveLink) return;  // already waiting; keeps its first stamp
    aFolder->sfInactiveSince = Now();
    // Appending keeps the longest-waiting folder at the front, where CleanupFolders looks. The
    // stored iterator must survive changes to other entries.
    aFolder->sfInactiveLink = seInactiveFolders.insert(seInactiveFolders.end(), aFolder);
  } else if (aFolder->sfInactiveLink) {
    seInactiveFolders.erase(*aFolder->sfInactiveLink);
    aFolder->sfInactiveLink.reset();
  }
}

void TnxServerEngine::RemoveFromInactiveFolders(TnxServerFolder* aFolder) {
  std::lock_guard lock(seInactiveFoldersPadlock);
  if (!aFolder->sfInactiveLink) return;
  seInactiveFolders.erase(*aFolder->sfInactiveLink);
  aFolder->sfInactiveLink.reset();
}

void TnxServerEngine::TableBecameInactive(TnxServerRootTable* aTable) {
  std::lock_guard lock(seInactiveTablesPadlock);
  // A refused cursor open may report a table that is already waiting; it keeps its place and its
  // first stamp.
  if (aTable->srtInactiveLink) return;
  aTable->srtInactiveSince = Now();
  aTable->srtInactiveLink = seInactiveTables.insert(seInactiveTables.end(), aTable);
}

void TnxServerEngine::TableBecameActive(TnxServerRootTable* aTable) { RemoveFromInactiveTables(aTable); }

void TnxServerEngine::RemoveFromInactiveTables(TnxServerRootTable* aTable) {
  std::lock_guard lock(seInactiveTablesPadlock);
  if (!aTable->srtInactiveLink) return;
  seInactiveTables.erase(*aTable->srtInactiveLink);
  aTable->srtInactiveLink.reset();
}

// ---- clean-up --------------------------------------------------------------------------

void TnxServerEngine::SetClock(TnxClock aClock) {
  std::lock_guard lock(seClockLock);
  seClock = std::move(aClock);
}

std::chrono::system_clock::time_point TnxServerEngine::Now() const {
  std::lock_guard lock(seClockLock);
  // Without a clock set, system time applies. A set clock is called under seClockLock, so SetClock
  // cannot replace it in mid-call.
  return seClock ? seClock() : std::chrono::system_clock::now();
}

void TnxServerEngine::CleanupTick() {
  // When a lock was busy the tables are skipped too and wait for the next tick.
  if (!CleanupFolders()) return;
  CleanupTables();
}

// One pass over the inactive folders; false when a busy lock ended the tick.
bool TnxServerEngine::CleanupFolders() {
  for (;;) {
    // Only tried, not awaited: other threads take these locks in a different order, and waiting
    // here could deadlock with them.
    std::unique_lock listLock(seInactiveFoldersPadlock, std::try_to_lock);
    if (!listLock.owns_lock()) return false;
    if (seInactiveFolders.empty()) return true;
    TnxServerFolder* oldest = seInactiveFolders.front();
    const bool tooMany = seInactiveFolders.size() > kMaxInactiveFolders;
    const bool tooOld = Now() - oldest->sfInactiveSince > kFolderIdleLimit;
    // The front entry has waited longest, so if it is not due and the list is within its limit,
    // nothing behind it is due either.
    if (!tooMany && !tooOld) return true;
    std::unique_lock folderLock(seFoldersPadlock, std::try_to_lock);
    if (!folderLock.owns_lock()) return false;
    bool busy = false;
    // The folder may have come back into use since it was listed, so it is checked again under the
    // locks.
    const bool inactive = oldest->CheckInactive(true, busy);
    if (busy) return false;
    if (inactive) {
      try {
        FreeFolder(oldest);
      } catch (...) {
        // A folder that fails to free stays; it leaves the list so the tick goes on.
        nxsrConvertCurrentException();
        RemoveFromInactiveFolders(oldest);
      }
    } else {
      // Taking the entry off also keeps the loop moving; otherwise the same folder would come up
      // at the front again.
      RemoveFromInactiveFolders(oldest);
    }
  }
}

bool TnxServerEngine::CleanupTables() {
  for (;;) {
    std::unique_lock listLock(seInactiveTablesPadlock, std::try_to_lock);
    if (!listLock.owns_lock()) return false;
    if (seInactiveTables.empty()) return true;
    TnxServerRootTable* oldest = seInactiveTables.front();
    const bool tooMany = seInactiveTables.size() > kMaxInactiveTables;
    const bool tooOld = Now() - oldest->srtInactiveSince > kTableIdleLimit;
    if (!tooMany && !tooOld) return true;
    std::unique_lock folderLock(seFoldersPadlock, std::try_to_lock);
    if (!folderLock.owns_lock()) return false;
    // Fetched now because the table is gone by the time the folder is updated.
    TnxServerFolder* folder = oldest->Folder();
    std::unique_lock tablesLock(folder->TablesPadlock(), std::try_to_lock);
    if (!tablesLock.owns_lock()) return false;
    if (oldest->CanClose(false)) {
      try {
        delete oldest;  // leaves the inactive list and the folder's list
      } catch (...) {
        nxsrConvertCurrentException();
        RemoveFromInactiveTables(oldest);
      }
      // The folder check takes the folder's databases and tables locks, which cursor opening
      // holds while it takes the inactive list: neither may be held here.
      tablesLock.unlock();
      listLock.unlock();
      // seFoldersPadlock is still held, so FreeFolder on another thread cannot destroy the folder
      // before this call is done.
      FolderUpdateInactive(folder);
    } else {
      RemoveFromInactiveTables(oldest);
    }
  }
}

// Makes up to 21 passes with 50 ms between them, so it pauses for at most 20 * 50 = 1000 ms. No
// engine lock is held during a pause.
TnxResult TnxServerEngine::CloseInactiveTables() {
  return nxsrGuard([&]() -> TnxResult {
    constexpr int kAttempts = 21;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::unique_lock folderLock(seFoldersPadlock, std::try_to_lock);
      // A busy folder map uses up an attempt as well.
      if (!folderLock.owns_lock()) continue;
      bool busy = false;
      for (auto it = seFolders.rbegin(); it != seFolders.rend(); ++it) {
        TnxServerFolder* folder = it->second.get();
        std::unique_lock tablesLock(folder->TablesPadlock(), std::try_to_lock);
        if (!tablesLock.owns_lock()) {
          busy = true;
          // The remaining folders are still served in this pass; the next one visits all folders
          // again.
          continue;
        }
        const bool closed = folder->CloseInactiveTables();
        // Released first because the folder's inactivity check takes the folder's locks itself.
        tablesLock.unlock();
        if (closed) FolderUpdateInactive(folder);
      }
      if (!busy) return 0;
    }
    return 0;  // busy folders after the last attempt are not an error
  });
}

// Unlike CloseInactiveTables this waits for its locks and does not give up on a busy folder.
TnxResult TnxServerEngine::CloseInactiveFolders() {
  return nxsrGuard([&]() -> TnxResult {
    std::lock_guard lock(seFoldersPadlock);
    bool freed = true;
    while (freed) {
      freed = false;
      for (auto it = seFolders.rbegin(); it != seFolders.rend(); ++it) {
        TnxServerFolder* folder = it->second.get();
        {
          // The inner block ends the lock before FreeFolder may destroy the folder it belongs to.
          std::lock_guard tablesLock(folder->TablesPadlock());
          folder->CloseInactiveTables();
        }
        if (folder->IsInactive()) {
          FreeFolder(folder);
          freed = true;
          // Erasing invalidates the iterator. With two inactive folders among three, two passes
          // free one each and a third finds nothing and ends the loop.
          break;  // the map changed; start the pass again
        }
      }
    }
    return 0;
  });
}

}  // namespace nx::server
