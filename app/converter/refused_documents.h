// Documents that the document server did not store: those refused one by one in the answer of a
// bulk upload, and whole batches answered with a status from 300 to 499. A run collects them
// and reports them at its end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace converter {

struct RefusedDocument {
  std::string id;
  std::string error;   // the server's short error word ("conflict", "forbidden", ...)
  std::string reason;  // the server's explanation
};

// A bulk request answered with a status from 300 to 499: none of its documents was stored.
struct RefusedBatch {
  std::string table;
  int32_t batch = 0;        // 1 for the table's first batch
  int32_t firstRecord = 0;  // the table's record number of the batch's first document (from 1)
  int32_t documents = 0;
  int statusCode = 0;
  std::string statusText;  // "Unauthorized"
};

// The refusals of one run: the total count and the first few of each kind.
class RefusedDocuments {
public:
  static constexpr std::size_t kListed = 10;

  // Counts one refused document; its details are kept while fewer than kListed are listed.
  void AddDocument(RefusedDocument aDocument);
  // Counts every document of a batch that was refused as a whole.
  void AddBatch(RefusedBatch aBatch);
  // Adds the refusals of aOther (its count, and its listed details while room is left).
  void Merge(const RefusedDocuments& aOther);
  void Clear();

  bool Empty() const { return count_ == 0; }
  int64_t Count() const { return count_; }
  const std::vector<RefusedDocument>& Documents() const { return documents_; }
  const std::vector<RefusedBatch>& Batches() const { return batches_; }

  // The report: "Refused documents: <count>", then one line per listed refusal, indented by
  // two blanks: "<id>: <error> (<reason>)" or "Batch <b> of table <T> (records <f> to <l>):
  // the server refused the request: <code> <status text>", followed for the common codes by
  // what it means ("check the user name and password", ...); "..." when more were refused than
  // listed. Empty when nothing was refused.
  std::vector<std::string> ReportLines() const;

private:
  int64_t count_ = 0;
  std::size_t unlistedDocuments_ = 0;
  std::size_t unlistedBatches_ = 0;
  std::vector<RefusedDocument> documents_;
  std::vector<RefusedBatch> batches_;
};

// What a refusal of a whole bulk request with aStatusCode tells the user ("check the user name
// and password" for 401, ...); empty for the codes that need no explanation.
std::string_view RefusalMeaning(int aStatusCode);

// Whether every later request of a run would be refused the same way: wrong credentials (401),
// missing rights (403), a database that is not there (404; the URL is not the server's base
// address, or the database went away). A run stops at the first such answer; other refusals
// (413, 400, ...) concern one request.
bool RefusalLasts(int aStatusCode);

// A stored document's id and the revision the server gave it.
struct IdRevision {
  std::string id;
  std::string rev;
  bool operator==(const IdRevision&) const = default;
};

// Reads the per-document results of a bulk upload answered below 300 and records every document
// refused: a result with an "error" member, and each document of the batch that the answer
// does not account for (an answer that is no array of results accounts for none of them;
// aDocumentCount is the number of documents posted). With aConflicts, a document refused as a
// conflict (error "conflict" with an id) goes there instead, neither recorded nor counted.
// With aStored, it gets the id and revision of every document the answer says was stored, in
// the answer's order (which need not be the batch's). Returns the number refused in this batch.
int32_t ReadBulkResults(std::string_view aBody, std::size_t aDocumentCount,
                        RefusedDocuments& aRefused,
                        std::vector<std::string>* aConflicts = nullptr,
                        std::vector<IdRevision>* aStored = nullptr);

}  // namespace converter
