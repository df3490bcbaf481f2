#include "app/converter/update_comparison.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <unordered_map>

#include "app/converter/converter.h"
#include "app/converter/digest.h"
#include "app/converter/document_match.h"
#include "app/converter/document_owners.h"
#include "app/converter/json_encoding.h"
#include "app/converter/rest_client.h"

namespace converter {
namespace {

constexpr int kNoTable = DocumentOwners::kNoTable;  // no table of the folder
constexpr int kOtherTable = -2;  // a table of the folder that is not chosen

// One record of a chosen table. key: the digest of its document's id (tables with an "id"
// field), else of its content (as the encoder writes it, or, when documents are read whole, as
// verify digests it); content: the digest of the encoder's text; canonical: verify's digest,
// when documents are read whole.
struct Entry {
  uint64_t key = 0;
  uint64_t content = 0;
  uint64_t canonical = 0;
  uint32_t record = 0;
  bool matched = false;
};

struct TableState {
  PlannedTable plan;
  uint64_t memberNames = 0;
  std::vector<Entry> entries;  // sorted by key, then record

  // An entry with the key aKey no document matched yet: one with aPreferred content (or
  // canonical digest) when there is one, else the first; null when none is open.
  Entry* Open(uint64_t aKey, uint64_t aPreferred = 0, bool aCanonical = false) {
    auto at = std::lower_bound(entries.begin(), entries.end(), aKey,
                               [](const Entry& a, uint64_t b) { return a.key < b; });
    Entry* first = nullptr;
    for (; at != entries.end() && at->key == aKey; ++at) {
      if (at->matched) continue;
      if (!first) first = &*at;
      if (aPreferred != 0 && (aCanonical ? at->canonical : at->content) == aPreferred) return &*at;
    }
    return first;
  }

  void Unchanged(Entry& aEntry, const std::string& aId, const std::string& aRev) {
    aEntry.matched = true;
    ++plan.unchanged;
    plan.kept.push_back(LedgerEntry{LedgerStoredIdDigest(aId), LedgerRevisionDigest(aRev), aEntry.content});
  }
  void Update(Entry& aEntry, const std::string& aId, const std::string& aRev) {
    aEntry.matched = true;
    plan.update.push_back(StoredRevision{aEntry.record, aId, aRev});
  }
  void Remove(const std::string& aId, const std::string& aRev) {
    plan.remove.push_back(StoredRevision{0, aId, aRev});
  }
};

// Reads the database page by page: aRead(from) gives the page that begins at the id from (the
// first when empty), aTake takes its documents; the progress shows the database as step aSteps.
template <typename ReadPage, typename TakePage>
void ReadDatabasePages(int aSteps, VerifyProgress& aProgress, const std::function<void()>& aCheckStop,
                       ReadPage aRead, TakePage aTake) {
  std::string from;
  int64_t done = 0;
  bool first = true;
  do {
    aCheckStop();
    const auto page = aRead(from);
    if (page.answer.statusCode != 200)
      throw std::runtime_error(DatabaseReadRefusal(page.answer, Converter::kDBName));
    if (first) aProgress.Step(aSteps, aSteps, std::string("database ") + Converter::kDBName, page.totalRows);
    first = false;
    aTake(page);
    done += static_cast<int64_t>(page.documents.size());
    aProgress.Done(done);
    from = page.next;
  } while (!from.empty());
}

}  // namespace

struct UpdateComparison::Tables {
  std::vector<TableState> chosen;
  // The table an id names (document_owners.h): its index among the chosen, or kOtherTable.
  DocumentOwners owners;

  explicit Tables(const VerifyInputs& aInputs) : owners(aInputs.folderTables, kOtherTable) {}
  void Choose(const std::string& aName) { owners.Set(aName, static_cast<int>(chosen.size())); }
  int Owner(const std::string& aId) const { return owners.Owner(aId); }
  // The chosen table without an "id" field whose fields a document with the member names
  // aMemberNames has; kNoTable when none.
  int ByMemberNames(uint64_t aMemberNames) const {
    for (std::size_t i = 0; i < chosen.size(); ++i)
      if (!chosen[i].plan.byId && chosen[i].memberNames == aMemberNames) return static_cast<int>(i);
    return kNoTable;
  }
};

// A document the ledger does not know, to be read whole: the table its id gives (kNoTable:
// by its member names once read), and for a table with an "id" field the record with its id.
struct UpdateComparison::Unknown {
  int table = kNoTable;
  std::string id;
  std::string rev;
  uint32_t record = 0;
};

class UpdateComparison::TooManyUnknown : public std::runtime_error {
public:
  TooManyUnknown() : std::runtime_error("too many documents unknown to the ledger") {}
};

UpdateComparison::UpdateComparison(RecordDatabase& aDatabase, RecordTable& aTable, CouchClient& aServer,
                                   VerifyProgress& aProgress, std::function<bool()> aStop)
    : database_(aDatabase), table_(aTable), server_(aServer), progress_(aProgress), stop_(std::move(aStop)) {}

void UpdateComparison::CheckStop() const {
  if (stop_ && stop_()) throw RequestAborted("The update was asked to stop", false);
}

std::vector<PlannedTable> UpdateComparison::Compare(const VerifyInputs& aInputs, const Ledger* aLedger) {
  std::unique_ptr<Tables> tables;
  documentsRead_ = 0;
  readWhole_ = !aLedger || aLedger->Size() == 0;
  if (!readWhole_) {
    try {
      tables = std::make_unique<Tables>(aInputs);
      std::vector<Unknown> unknown;
      ReadFolder(aInputs, false, *tables);
      ReadRevisions(aInputs, *aLedger, *tables, unknown);
      ResolveUnknown(aInputs, *tables, unknown);
    } catch (const TooManyUnknown&) {
      readWhole_ = true;
    }
  }
  if (readWhole_) {
    tables = std::make_unique<Tables>(aInputs);
    ReadFolder(aInputs, true, *tables);
    ReadDocuments(aInputs, *tables);
  }
  std::vector<PlannedTable> plans;
  for (TableState& table : tables->chosen) {
    for (const Entry& entry : table.entries)
      if (!entry.matched) table.plan.add.push_back(PlannedAdd{entry.record, entry.content});
    std::sort(table.plan.add.begin(), table.plan.add.end(),
              [](const PlannedAdd& a, const PlannedAdd& b) { return a.record < b.record; });
    std::sort(table.plan.update.begin(), table.plan.update.end(),
              [](const StoredRevision& a, const StoredRevision& b) { return a.record < b.record; });
    plans.push_back(std::move(table.plan));
  }
  return plans;
}

void UpdateComparison::ReadFolder(const VerifyInputs& aInputs, bool aWhole, Tables& aTables) {
  database_.SetActive(true);
  const int steps = static_cast<int>(aInputs.tables.size()) + 1;
  for (std::size_t i = 0; i < aInputs.tables.size(); ++i) {
    CheckStop();
    table_.Close();
    table_.SetTableName(aInputs.tables[i]);
    table_.Open();
    table_.First();
    TableState state;
    state.plan.name = table_.TableName();
    state.plan.byId = HasIdentityField(table_);
    state.memberNames = MemberNamesDigest(DocumentMemberNames(table_));
    state.entries.reserve(static_cast<std::size_t>(std::max(table_.RecordCount(), 0)));
    progress_.Step(static_cast<int>(i) + 1, steps, state.plan.name, table_.RecordCount());
    while (!table_.Eof()) {
      const std::string document = RecordToJson(table_);
      Entry entry;
      entry.record = static_cast<uint32_t>(++state.plan.records);
      entry.content = LedgerContentDigest(document, false);
      if (aWhole) {
        const std::optional<DocumentDigests> digests = DigestDocument(document);
        entry.canonical = digests ? digests->content : 0;
      }
      entry.key = state.plan.byId ? LedgerIdDigest(EncodedDocumentId(document))
                                  : (aWhole ? entry.canonical : entry.content);
      state.entries.push_back(entry);
      table_.Next();
      if (state.plan.records % Verifier::kProgressStep == 0) {
        progress_.Done(state.plan.records);
        CheckStop();
      }
    }
    progress_.Done(state.plan.records);
    std::sort(state.entries.begin(), state.entries.end(), [](const Entry& a, const Entry& b) {
      return a.key != b.key ? a.key < b.key : a.record < b.record;
    });
    aTables.Choose(state.plan.name);
    aTables.chosen.push_back(std::move(state));
  }
  table_.Close();
}

void UpdateComparison::ReadRevisions(const VerifyInputs& aInputs, const Ledger& aLedger, Tables& aTables,
                                     std::vector<Unknown>& aUnknown) {
  // Beyond this many documents to read whole, reading them all page by page is cheaper.
  const std::size_t most = std::max<std::size_t>(1000, aLedger.Size() / 10);
  const auto read = [&](const std::string& aFrom) {
    return server_.AllRevisionsPage(aInputs.url, Converter::kDBName, aFrom, kRevisionPageSize);
  };
  const auto take = [&](const CouchClient::RevisionPage& aPage) {
    for (const auto& [id, rev] : aPage.documents) {
      if (id.rfind("_design/", 0) == 0) continue;
      int owner = aTables.Owner(id);
      if (owner == kOtherTable) continue;
      const std::optional<Ledger::Found> known = aLedger.Find(LedgerStoredIdDigest(id), LedgerRevisionDigest(rev));
      if (owner == kNoTable && known) {
        owner = aTables.owners.NumberOf(*known->table).value_or(kNoTable);
        if (owner == kOtherTable) continue;
      }
      if (owner == kNoTable) {
        aUnknown.push_back(Unknown{kNoTable, id, rev, 0});
      } else {
        TableState& table = aTables.chosen[static_cast<std::size_t>(owner)];
        if (table.plan.byId) {
          Entry* entry = table.Open(LedgerStoredIdDigest(id), known ? known->content : 0);
          if (!entry) {
            table.Remove(id, rev);
          } else if (!known) {
            entry->matched = true;  // unchanged or updated once its content is read
            aUnknown.push_back(Unknown{owner, id, rev, entry->record});
          } else if (known->content == entry->content) {
            table.Unchanged(*entry, id, rev);
          } else {
            table.Update(*entry, id, rev);
          }
        } else if (known) {
          Entry* entry = table.Open(known->content);
          if (entry) table.Unchanged(*entry, id, rev);
          else table.Remove(id, rev);
        } else {
          aUnknown.push_back(Unknown{owner, id, rev, 0});
        }
      }
      if (aUnknown.size() > most) throw TooManyUnknown();
    }
  };
  ReadDatabasePages(static_cast<int>(aInputs.tables.size()) + 1, progress_, [this] { CheckStop(); }, read, take);
}

void UpdateComparison::ResolveUnknown(const VerifyInputs& aInputs, Tables& aTables,
                                      std::vector<Unknown>& aUnknown) {
  if (aUnknown.empty()) return;
  // The unknown documents read whole: their verify digests, and their tables.
  struct Read {
    Unknown document;
    uint64_t canonical;
  };
  std::vector<std::vector<Read>> byTable(aTables.chosen.size());
  for (std::size_t at = 0; at < aUnknown.size(); at += kDocumentPageSize) {
    CheckStop();
    std::vector<std::string> ids;
    for (std::size_t i = at; i < std::min(aUnknown.size(), at + kDocumentPageSize); ++i)
      ids.push_back(aUnknown[i].id);
    const std::vector<std::optional<std::string>> stored =
        server_.StoredDocuments(aInputs.url, Converter::kDBName, ids);
    documentsRead_ += static_cast<int64_t>(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
      Unknown& document = aUnknown[at + i];
      const std::optional<DocumentDigests> digests =
          i < stored.size() && stored[i] ? DigestDocument(*stored[i]) : std::nullopt;
      if (!digests) {
        // Gone since it was listed: a record of a table with an "id" field is then added.
        if (document.table >= 0 && aTables.chosen[static_cast<std::size_t>(document.table)].plan.byId) {
          for (Entry& entry : aTables.chosen[static_cast<std::size_t>(document.table)].entries)
            if (entry.record == document.record) entry.matched = false;
        }
        continue;
      }
      document.rev = digests->rev.empty() ? document.rev : digests->rev;
      if (document.table == kNoTable) document.table = aTables.ByMemberNames(digests->memberNames);
      if (document.table == kNoTable) continue;  // no chosen table's: left alone
      byTable[static_cast<std::size_t>(document.table)].push_back(Read{std::move(document), digests->content});
    }
  }
  // The records they are compared with, read once more for their verify digests: of a table
  // with an "id" field the records with their ids, of the others every record still unmatched.
  database_.SetActive(true);
  for (std::size_t t = 0; t < aTables.chosen.size(); ++t) {
    if (byTable[t].empty()) continue;
    TableState& table = aTables.chosen[t];
    std::unordered_map<uint32_t, Entry*> wanted;
    if (table.plan.byId) {
      for (const Read& read : byTable[t]) wanted[read.document.record] = nullptr;
      for (Entry& entry : table.entries)
        if (wanted.count(entry.record)) wanted[entry.record] = &entry;
    } else {
      for (Entry& entry : table.entries)
        if (!entry.matched) wanted[entry.record] = &entry;
    }
    table_.Close();
    table_.SetTableName(table.plan.name);
    table_.Open();
    table_.First();
    for (uint32_t record = 1; !table_.Eof(); ++record, table_.Next()) {
      const auto found = wanted.find(record);
      if (found == wanted.end() || !found->second) continue;
      const std::optional<DocumentDigests> digests = DigestDocument(RecordToJson(table_));
      found->second->canonical = digests ? digests->content : 0;
      CheckStop();
    }
    table_.Close();
    if (table.plan.byId) {
      for (const Read& read : byTable[t]) {
        Entry* entry = wanted[read.document.record];
        if (!entry) continue;
        if (entry->canonical == read.canonical) table.Unchanged(*entry, read.document.id, read.document.rev);
        else table.Update(*entry, read.document.id, read.document.rev);
      }
    } else {
      std::multimap<uint64_t, Entry*> open;
      for (const auto& [record, entry] : wanted) open.emplace(entry->canonical, entry);
      for (const Read& read : byTable[t]) {
        const auto match = open.find(read.canonical);
        if (match == open.end()) {
          table.Remove(read.document.id, read.document.rev);
          continue;
        }
        table.Unchanged(*match->second, read.document.id, read.document.rev);
        open.erase(match);
      }
    }
  }
}

void UpdateComparison::ReadDocuments(const VerifyInputs& aInputs, Tables& aTables) {
  const auto read = [&](const std::string& aFrom) {
    return server_.AllDocumentsPage(aInputs.url, Converter::kDBName, aFrom, kDocumentPageSize);
  };
  const auto take = [&](const CouchClient::DocumentPage& aPage) {
    documentsRead_ += static_cast<int64_t>(aPage.documents.size());
    for (const std::string& text : aPage.documents) {
      const std::optional<DocumentDigests> document = DigestDocument(text);
      if (!document || document->id.empty() || document->id.rfind("_design/", 0) == 0) continue;
      int owner = aTables.Owner(document->id);
      if (owner == kNoTable) owner = aTables.ByMemberNames(document->memberNames);
      if (owner < 0) continue;
      TableState& table = aTables.chosen[static_cast<std::size_t>(owner)];
      if (table.plan.byId) {
        Entry* entry = table.Open(LedgerStoredIdDigest(document->id), document->content, true);
        if (!entry) table.Remove(document->id, document->rev);
        else if (entry->canonical == document->content) table.Unchanged(*entry, document->id, document->rev);
        else table.Update(*entry, document->id, document->rev);
      } else {
        Entry* entry = table.Open(document->content);
        if (entry) table.Unchanged(*entry, document->id, document->rev);
        else table.Remove(document->id, document->rev);
      }
    }
  };
  ReadDatabasePages(static_cast<int>(aInputs.tables.size()) + 1, progress_, [this] { CheckStop(); }, read, take);
}

}  // namespace converter
