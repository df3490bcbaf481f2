// The answers a document server gives that the converter reads without trusting them: the
// per-document results of a bulk upload, and a chunk of the ledger of stored documents. On any
// input the bulk results must account for no more documents than were posted, name every stored
// document by a non-empty id and revision, and a ledger chunk must be taken whole or not at all.
//
// Input: byte 0 picks the answer (even: a bulk answer, odd: a ledger chunk), byte 1 the number
// of documents posted; the rest is the answer's text. Seeds: an answer that stores every
// document, one with refusals, and a chunk the ledger writer wrote.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/converter/document_ledger.h"
#include "app/converter/refused_documents.h"

namespace {

using namespace converter;

void BulkAnswer(const std::string& aBody, std::size_t aDocuments) {
  RefusedDocuments refused;
  std::vector<std::string> conflicts;
  std::vector<IdRevision> stored;
  const int32_t count = ReadBulkResults(aBody, aDocuments, refused, &conflicts, &stored);
  // Stored, refused and conflicting documents are apart from each other, and of those posted.
  if (count < 0 || stored.size() + static_cast<std::size_t>(count) + conflicts.size() > aDocuments) std::abort();
  for (const IdRevision& document : stored)
    if (document.id.empty() || document.rev.empty()) std::abort();
}

void LedgerChunkText(const std::string& aText) {
  Ledger ledger;
  ledger.AddChunk(aText);
  ledger.Seal();
  // Taken whole or not at all: what it holds is found again by id and revision.
  if (ledger.Unread() > 1 || (ledger.Unread() == 1 && ledger.Size() != 0)) std::abort();
  ledger.ForEach([&](const std::string&, const LedgerEntry& aEntry) {
    const auto found = ledger.Find(aEntry.id, aEntry.revision);
    if (!found) std::abort();
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
  if (data[0] % 2 == 0) {
    BulkAnswer(text, data[1] % 8);
  } else {
    LedgerChunkText(text);
  }
  return 0;
}

extern "C" size_t NxFuzzSeed(std::vector<std::vector<uint8_t>>* seeds) {
  const auto add = [seeds](uint8_t aKind, uint8_t aDocuments, const std::string& aText) {
    std::vector<uint8_t> seed{aKind, aDocuments};
    seed.insert(seed.end(), aText.begin(), aText.end());
    seeds->push_back(std::move(seed));
  };
  add(0, 2, R"([{"ok":true,"id":"A-1","rev":"1-a"},{"ok":true,"id":"A-2","rev":"1-b"}])");
  add(0, 3, R"([{"ok":true,"id":"A-1","rev":"1-a"},{"id":"A-2","error":"conflict","reason":"x"},{"ok":true}])");
  // 2 entries of 24 bytes for "Notes" and one for "Orders".
  add(1, 0, R"({"_rev":"0-1","tables":{"Notes":"AQAAAAAAAAACAAAAAAAAAAMAAAAAAAAABAAAAAAAAAAFAAAAAAAAAAYAAAAAAAAA",)"
            R"("Orders":"BwAAAAAAAAAIAAAAAAAAAAkAAAAAAAAA"}})");
  return seeds->size();
}
