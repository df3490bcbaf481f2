// The ledger of stored documents: for each document this program stored, three 64-bit digests:
// of its id (as the encoder writes it, escaped), of the revision the server gave it, and of its
// content as the encoder wrote it (for a record without an "id" field without the "_id" the
// converter chose, since that follows the record's place and the content does not). An update
// takes a database document whose id and revision the ledger holds to have that content
// without reading it; every other document it reads. A ledger never has to be whole: what it
// lacks, or holds with an older revision, is read; it only has to be true.
//
// It lives in the target database as local documents (neither replicated nor counted)
// "_local/ostrivel5to6-ledger-<generation>-<n>", each {"tables":{"<table>":"<base64>",...}}
// holding at most kChunkEntries entries of 24 bytes (id, revision, content; little-endian).
// The run record names the chunks (run_record.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/converter/document_server.h"

namespace converter {

struct LedgerEntry {
  uint64_t id = 0;
  uint64_t revision = 0;
  uint64_t content = 0;
};

// The digest of an id as the encoder writes it into a document (EncodedDocumentId).
uint64_t LedgerIdDigest(std::string_view aEscapedId);
// The digest of an id as the server gives it (unescaped): the same as LedgerIdDigest of the
// text the encoder wrote for it.
uint64_t LedgerStoredIdDigest(std::string_view aId);
uint64_t LedgerRevisionDigest(std::string_view aRevision);
// The content digest of a document text of this program's encoder; with aClientId the text's
// first member is the "_id" the converter chose, which is left out.
uint64_t LedgerContentDigest(std::string_view aDocument, bool aClientId);

// A stored chunk: its local document's id and revision.
struct LedgerChunk {
  std::string id;
  std::string revision;
  bool operator==(const LedgerChunk&) const = default;
};

// Collects entries and stores them chunk by chunk under a new generation.
class LedgerWriter {
public:
  static constexpr std::size_t kChunkEntries = 40000;

  LedgerWriter(DocumentServer& aServer, std::string aUrl, std::string aDBName);

  // Adds an entry of the table aTable; stores a chunk when it is full. A chunk the server does
  // not store leaves the ledger short (Short), which costs a later update reads and nothing
  // else; only RequestAborted passes on.
  void Add(const std::string& aTable, const LedgerEntry& aEntry);
  // Stores the entries not stored yet.
  void Flush();
  // The chunks stored so far, in order.
  const std::vector<LedgerChunk>& Chunks() const { return chunks_; }
  bool Short() const { return short_; }

private:
  DocumentServer& server_;
  std::string url_;
  std::string dbName_;
  std::string generation_;
  std::map<std::string, std::string> pending_;  // table: its entries' bytes
  std::size_t pendingEntries_ = 0;
  std::vector<LedgerChunk> chunks_;
  bool short_ = false;
};

// The entries of stored chunks, for looking documents up.
class Ledger {
public:
  // Reads the chunks aChunks; a chunk that cannot be read is left out (counted by Unread).
  // Throws only RequestAborted.
  static Ledger Read(DocumentServer& aServer, const std::string& aUrl, const std::string& aDBName,
                     const std::vector<LedgerChunk>& aChunks);

  // The table and content of the document with the id digest aId stored at the revision with
  // the digest aRevision; none when the ledger does not hold it so.
  struct Found {
    const std::string* table;
    uint64_t content;
  };
  std::optional<Found> Find(uint64_t aId, uint64_t aRevision) const;

  // Calls aEach with every entry and its table.
  void ForEach(const std::function<void(const std::string&, const LedgerEntry&)>& aEach) const;

  std::size_t Size() const { return entries_.size(); }
  std::size_t Unread() const { return unread_; }

  // Adds entries as a chunk holds them (for Read, and for tests).
  void AddChunk(std::string_view aChunkText);
  // Sorts what was added; before Find.
  void Seal();

private:
  struct Held {
    uint64_t id;
    uint64_t revision;
    uint64_t content;
    uint32_t table;
  };
  std::vector<std::string> tables_;
  std::vector<Held> entries_;
  std::size_t unread_ = 0;
};

// Deletes the chunks aChunks. A chunk that stays only takes room; throws only RequestAborted.
void DeleteLedgerChunks(DocumentServer& aServer, const std::string& aUrl, const std::string& aDBName,
                        const std::vector<LedgerChunk>& aChunks);

}  // namespace converter
