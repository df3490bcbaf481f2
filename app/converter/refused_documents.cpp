/*
 * Sorts a document server's answer to a bulk upload into stored, refused and conflicting
 * documents, and turns the collected refusals into report lines. ReadBulkResults first streams the
 * answer through PlainAcceptanceWalk; when that walk stops early or finds too few results, it
 * parses the whole answer and goes through it result by result. Refusals land in a
 * RefusedDocuments, whose total covers them all while its two lists hold the first kListed of each
 * kind. ReportLines then works from the total, the lists and the overflow counters.
 */
#include "app/converter/refused_documents.h"

#include <nlohmann/json.hpp>

namespace converter {

void RefusedDocuments::AddDocument(RefusedDocument aDocument) {
  // The total grows even when the list is full: with kListed at 10, an eleventh document raises
  // Count() to 11 and leaves Documents() at 10.
  ++count_;
  if (documents_.size() < kListed) {
    documents_.push_back(std::move(aDocument));
  } else {
    ++unlistedDocuments_;
  }
}

void RefusedDocuments::AddBatch(RefusedBatch aBatch) {
  // The total grows by the batch's documents but the list by one entry, so a refused batch of 500
  // takes one of the ten places.
  count_ += aBatch.documents;
  if (batches_.size() < kListed) {
    batches_.push_back(std::move(aBatch));
  } else {
    ++unlistedBatches_;
  }
}

void RefusedDocuments::Merge(const RefusedDocuments& aOther) {
  // The loops raise count_ only by what aOther lists. With 3 documents here and 25 in aOther, 10
  // of them listed, they bring count_ to 13; unaccounted is then 25 - 10 = 15, and the total ends
  // at 28.
  const int64_t before = count_;
  for (const RefusedDocument& document : aOther.documents_) AddDocument(document);
  for (const RefusedBatch& batch : aOther.batches_) AddBatch(batch);
  const int64_t unaccounted = aOther.count_ - (count_ - before);
  if (unaccounted > 0) {
    count_ += unaccounted;
    // One step is enough however many are missing, because ReportLines only tests this counter for
    // being above zero.
    ++unlistedDocuments_;
  }
}

void RefusedDocuments::Clear() { *this = RefusedDocuments(); }

// The returned views point at string literals, so they stay valid as long as the program runs.
std::string_view RefusalMeaning(int aStatusCode) {
  switch (aStatusCode) {
    case 401: return "check the user name and password";
    case 403: return "the user may not write to this database: check the user's rights";
    case 404:
      return "the database does not exist: the URL must be the server's base address (a URL "
             "with a path such as /mydb sends every request to the wrong place)";
    case 413: return "the batch is larger than the server accepts; smaller batches would help";
    default: return std::string_view();
  }
}

bool RefusalLasts(int aStatusCode) {
  return aStatusCode == 401 || aStatusCode == 403 || aStatusCode == 404;
}

std::vector<std::string> RefusedDocuments::ReportLines() const {
  std::vector<std::string> lines;
  if (Empty()) return lines;
  lines.push_back("Refused documents: " + std::to_string(count_));
  for (const RefusedBatch& batch : batches_) {
    // The last record number is derived: firstRecord 501 with 500 documents gives "records 501 to
    // 1000".
    std::string line = "  Batch " + std::to_string(batch.batch) + " of table " + batch.table +
                       " (records " + std::to_string(batch.firstRecord) + " to " +
                       std::to_string(batch.firstRecord + batch.documents - 1) +
                       "): the server refused the request: " + std::to_string(batch.statusCode);
    if (!batch.statusText.empty()) line += " " + batch.statusText;
    const std::string_view meaning = RefusalMeaning(batch.statusCode);
    if (!meaning.empty()) line += std::string(" \xE2\x80\x94 ").append(meaning);
    lines.push_back(std::move(line));
  }
  for (const RefusedDocument& document : documents_) {
    std::string line = "  " + document.id + ": " + document.error;
    if (!document.reason.empty()) line += " (" + document.reason + ")";
    lines.push_back(std::move(line));
  }
  if (unlistedDocuments_ > 0 || unlistedBatches_ > 0) lines.push_back("  ...");
  return lines;
}

namespace {

// A member that is no string comes back as its JSON text (the number 5 as "5"); a missing one
// gives the empty string.
std::string TextMember(const nlohmann::json& aObject, const char* aName) {
  const auto it = aObject.find(aName);
  if (it == aObject.end()) return std::string();
  return it->is_string() ? it->get<std::string>() : it->dump();
}

// Walks a bulk upload's answer without building it in memory, for the answer nearly every batch
// gets: a valid array of result objects, none of them with an "error" member. Anything else
// (a refusal, a result that is no object, invalid JSON, another shape) stops the walk, and the
// answer is then read in full.
class PlainAcceptanceWalk : public nlohmann::json_sax<nlohmann::json> {
public:
  // aStored (may be null) gets each result's "id" and "rev".
  explicit PlainAcceptanceWalk(std::vector<IdRevision>* aStored) : stored_(aStored) {}
  std::size_t Results() const { return results_; }

  bool null() override { return Scalar(); }
  bool boolean(bool) override { return Scalar(); }
  bool number_integer(number_integer_t) override { return Scalar(); }
  bool number_unsigned(number_unsigned_t) override { return Scalar(); }
  bool number_float(number_float_t, const string_t&) override { return Scalar(); }
  bool string(string_t& aValue) override {
    // Depth 2 is the inside of a result object; an "id" in an object nested deeper is passed over.
    if (depth_ == 2 && stored_ && !stored_->empty()) {
      if (next_ == Member::Id) stored_->back().id = aValue;
      if (next_ == Member::Rev) stored_->back().rev = aValue;
    }
    next_ = Member::Other;
    return Scalar();
  }
  bool binary(binary_t&) override { return Scalar(); }
  bool start_object(std::size_t) override {
    if (depth_ == 0) return false;
    if (depth_ == 1) {
      ++results_;
      if (stored_) stored_->emplace_back();
    }
    ++depth_;
    return true;
  }
  bool key(string_t& aKey) override {
    next_ = depth_ != 2 ? Member::Other : aKey == "id" ? Member::Id : aKey == "rev" ? Member::Rev : Member::Other;
    // The presence of "error" stops the walk whatever its value, the same test as
    // contains("error") in the full reading.
    return !(depth_ == 2 && aKey == "error");
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    // An array directly inside the answer would be a result that is no object, which only the full
    // reading can record.
    if (depth_ == 1) return false;
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

private:
  // A scalar is fine inside a result, not as the answer or as a result.
  bool Scalar() const { return depth_ >= 2; }

  enum class Member { Other, Id, Rev };
  std::vector<IdRevision>* stored_;
  Member next_ = Member::Other;  // whose value follows: a result's "id", "rev" or another
  // Containers open at this point: 0 before the answer, 1 inside its array, 2 inside a result,
  // more inside a result's own values.
  std::size_t depth_ = 0;
  std::size_t results_ = 0;
};

}  // namespace

int32_t ReadBulkResults(std::string_view aBody, std::size_t aDocumentCount,
                        RefusedDocuments& aRefused, std::vector<std::string>* aConflicts,
                        std::vector<IdRevision>* aStored) {
  // The walk appends to aStored and the resize below keeps entries from the front, so aStored has
  // to come in empty.
  PlainAcceptanceWalk walk(aStored);
  if (nlohmann::json::sax_parse(aBody, &walk) && walk.Results() >= aDocumentCount) {
    if (aStored) {
      // Results beyond the number of documents posted are dropped, just as the full reading stops
      // at aDocumentCount.
      aStored->resize(std::min(aStored->size(), aDocumentCount));
      std::erase_if(*aStored, [](const IdRevision& a) { return a.id.empty() || a.rev.empty(); });
    }
    return 0;
  }
  // A walk that stopped halfway has already stored some entries; without this they would appear
  // twice.
  if (aStored) aStored->clear();
  // With exceptions off, invalid JSON yields a discarded value that is no array, so the last loop
  // records every document of the batch.
  const nlohmann::json answer = nlohmann::json::parse(aBody, nullptr, /*allow_exceptions=*/false);
  std::size_t accounted = 0;
  int32_t refused = 0;
  if (answer.is_array()) {
    for (const nlohmann::json& result : answer) {
      if (accounted == aDocumentCount) break;
      ++accounted;
      if (result.is_object() && !result.contains("error")) {
        if (aStored) {
          IdRevision stored{TextMember(result, "id"), TextMember(result, "rev")};
          if (!stored.id.empty() && !stored.rev.empty()) aStored->push_back(std::move(stored));
        }
        continue;
      }
      RefusedDocument document;
      if (result.is_object()) {
        document.id = TextMember(result, "id");
        document.error = TextMember(result, "error");
        document.reason = TextMember(result, "reason");
        // A conflict without an id cannot be handed back by id, so it is recorded as an ordinary
        // refusal.
        if (aConflicts && document.error == "conflict" && !document.id.empty()) {
          aConflicts->push_back(std::move(document.id));
          continue;
        }
      } else {
        document.error = "unreadable result";
        document.reason = result.dump();
      }
      aRefused.AddDocument(std::move(document));
      ++refused;
    }
  }
  // With 3 documents posted and 2 results in the answer, accounted is 2 here and one refusal is
  // added, "(document 3 of the batch)".
  for (; accounted < aDocumentCount; ++accounted) {
    aRefused.AddDocument(RefusedDocument{
        "(document " + std::to_string(accounted + 1) + " of the batch)", "no result",
        "the server's answer gave no result for this document"});
    ++refused;
  }
  return refused;
}

}  // namespace converter
