#include "app/converter/batch_upload.h"

#include <algorithm>
#include <thread>
#include <unordered_map>

#include "app/converter/document_match.h"
#include "app/converter/rest_client.h"

namespace converter {
namespace {

// Waits aPause, looking at the stop check every 50 ms.
void Pause(std::chrono::milliseconds aPause, const RetryPolicy& aPolicy) {
  const auto until = std::chrono::steady_clock::now() + aPause;
  while (std::chrono::steady_clock::now() < until) {
    if (aPolicy.stop && aPolicy.stop())
      throw RequestAborted("REST request failed: the run was asked to stop", false);
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        std::chrono::milliseconds(50), until - std::chrono::steady_clock::now()));
  }
}

// The conflicts of aOutcome become already stored documents (the same content on the server) or
// refusals. After a failed attempt of the same batch, a document with the same content is taken
// to be one that attempt stored: accepted, as the server's answer would have said.
void SortOutConflicts(DocumentServer& aServer, const std::string& aUrl, const std::string& aDBName,
                      const std::vector<std::string>& aDocuments, bool aAfterFailure,
                      BulkOutcome& aOutcome) {
  if (aOutcome.conflicts.empty()) return;
  std::unordered_map<std::string, const std::string*> posted;
  for (const std::string& document : aDocuments) posted.emplace(DocumentIdOf(document), &document);
  const std::vector<std::optional<std::string>> stored =
      aServer.StoredDocuments(aUrl, aDBName, aOutcome.conflicts);
  for (std::size_t i = 0; i < aOutcome.conflicts.size(); ++i) {
    const std::string& id = aOutcome.conflicts[i];
    const auto document = posted.find(id);
    if (i < stored.size() && stored[i] && document != posted.end() &&
        SameDocument(*document->second, *stored[i])) {
      if (!aAfterFailure) ++aOutcome.alreadyStored;
      aOutcome.storedRevisions.push_back(IdRevision{id, RevisionOf(*stored[i])});
    } else {
      ++aOutcome.refused;
      aOutcome.details.AddDocument(RefusedDocument{id, "conflict", "Document update conflict."});
    }
  }
  aOutcome.conflicts.clear();
}

}  // namespace

BulkOutcome UploadBatch(DocumentServer& aServer, const std::string& aUrl,
                        const std::string& aDBName, const std::vector<std::string>& aDocuments,
                        const RetryPolicy& aPolicy) {
  int32_t retries = 0;
  std::chrono::steady_clock::time_point firstFailure;
  std::chrono::milliseconds pause = aPolicy.firstPause;
  for (;;) {
    try {
      BulkOutcome outcome = aServer.Save2CouchDb(aUrl, aDBName, aDocuments);
      SortOutConflicts(aServer, aUrl, aDBName, aDocuments, retries > 0, outcome);
      outcome.retries = retries;
      return outcome;
    } catch (const RequestAborted&) {
      throw;
    } catch (const RequestError& e) {
      if (e.Lasting()) throw;
      const auto now = std::chrono::steady_clock::now();
      if (retries == 0) firstFailure = now;
      if (now - firstFailure + pause > aPolicy.retryFor) throw;
    }
    Pause(pause, aPolicy);
    pause = std::min(pause * 2, aPolicy.longestPause);
    ++retries;
  }
}

}  // namespace converter
