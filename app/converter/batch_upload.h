// One batch's upload as a run makes it. Every document carries its id, so sending a batch again
// is harmless: a bulk request that got no answer (unless the same request would fail the same way
// again, as with a certificate that is not accepted), or an answer of 500 and above, is sent again
// after a pause that doubles (1, 2, 4 ... seconds, at most 60) for as long as the retry time
// allows, counted from the batch's first failure. Then the documents the server refused as
// conflicts are looked up: one whose stored content equals the posted one counts as already
// stored (an earlier run stored it) or, after a failed attempt, as accepted (that attempt stored
// it); the others count as refused.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/converter/document_server.h"

namespace converter {

struct RetryPolicy {
  std::chrono::milliseconds retryFor{0};  // 0: the first failure is final
  std::chrono::milliseconds firstPause{1000};
  std::chrono::milliseconds longestPause{60000};
  // Asked during the pauses: true ends the waiting with RequestAborted (the user asked the run to
  // stop).
  std::function<bool()> stop;
};

// Posts aDocuments (not empty) through aServer and returns what became of them; throws the last
// failure (RequestError or another exception) once the retry time is used up, RequestAborted when
// stopped.
BulkOutcome UploadBatch(DocumentServer& aServer, const std::string& aUrl,
                        const std::string& aDBName, const std::vector<std::string>& aDocuments,
                        const RetryPolicy& aPolicy);

}  // namespace converter
