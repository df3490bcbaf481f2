/*
 * Stores digests of documents in chunks on the document server and reads them back for lookup.
 * LedgerWriter gathers entries by table until a chunk is full, and Flush encodes and stores them,
 * keeping the chunk's id and revision; a last, partly filled chunk is stored only when the caller
 * calls Flush. In the other direction Ledger::Read fetches the chunks, AddChunk decodes them, and
 * Seal sorts the entries for the binary search in Find. Failures with a chunk are recorded or
 * passed over, while RequestAborted ends the work.
 */
#include "app/converter/document_ledger.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "app/converter/digest.h"
#include "app/converter/document_ids.h"
#include "app/converter/json_encoding.h"
#include "app/converter/rest_client.h"

namespace converter {
namespace {

constexpr std::size_t kEntryBytes = 24;
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void PutU64(std::string& aOut, uint64_t aValue) {
  // Shifts fix the byte order whatever the machine's own is; GetU64 must mirror it.
  for (int i = 0; i < 8; ++i) aOut += static_cast<char>((aValue >> (8 * i)) & 0xFF);
}

uint64_t GetU64(const unsigned char* aBytes) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | aBytes[i];
  return value;
}

std::string Base64(std::string_view aBytes) {
  std::string out;
  out.reserve((aBytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < aBytes.size(); i += 3) {
    const std::size_t left = std::min<std::size_t>(3, aBytes.size() - i);
    uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k)
      group = (group << 8) | (k < left ? static_cast<unsigned char>(aBytes[i + k]) : 0u);
    // Of the four digits, left + 1 carry data. The single byte 0x4D makes the group 0x4D0000,
    // whose first digits are 19 and 16, so the text is "TQ==".
    for (std::size_t k = 0; k < 4; ++k)
      out += k <= left ? kBase64[(group >> (18 - 6 * k)) & 0x3F] : '=';
  }
  return out;
}

// The bytes of a base64 text; none when it is not one.
std::optional<std::string> FromBase64(std::string_view aText) {
  static const std::array<int, 256> values = [] {
    std::array<int, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kBase64[i])] = i;
    return table;
  }();
  if (aText.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(aText.size() / 4 * 3);
  for (std::size_t i = 0; i < aText.size(); i += 4) {
    uint32_t group = 0;
    int padding = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = aText[i + k];
      // Padding counts only in the last two places of the last group. A '=' elsewhere falls
      // through to the table, where its value is -1, and the text is refused.
      if (c == '=' && i + 4 == aText.size() && k >= 2) {
        ++padding;
        group <<= 6;
        continue;
      }
      // A digit after padding, as in "TQ=A", makes the text invalid.
      if (padding > 0) return std::nullopt;
      const int value = values[static_cast<unsigned char>(c)];
      if (value < 0) return std::nullopt;
      group = (group << 6) | static_cast<uint32_t>(value);
    }
    for (int k = 0; k < 3 - padding; ++k) out += static_cast<char>((group >> (16 - 8 * k)) & 0xFF);
  }
  return out;
}

std::string ChunkId(const std::string& aGeneration, std::size_t aNumber) {
  return "_local/ostrivel5to6-ledger-" + aGeneration + "-" + std::to_string(aNumber);
}

}  // namespace

uint64_t LedgerIdDigest(std::string_view aEscapedId) { return Digest64(aEscapedId); }

uint64_t LedgerStoredIdDigest(std::string_view aId) {
  std::string escaped;
  escaped.reserve(aId.size());
  AppendJsonEscaped(escaped, aId);
  return Digest64(escaped);
}

uint64_t LedgerRevisionDigest(std::string_view aRevision) { return Digest64(aRevision); }

uint64_t LedgerContentDigest(std::string_view aDocument, bool aClientId) {
  if (!aClientId) return Digest64(aDocument);
  // {"_id":"<id>",<the record's members>}: the digest of {<the record's members>}.
  const std::string_view id = EncodedDocumentId(aDocument);
  // The subtraction needs id to be a view into aDocument itself, not a copy. In {"_id":"ab","x":1}
  // the id starts at 8, so idEnd is 10, the closing quote; the rest from 11 on, without its comma,
  // gives the digest of {"x":1}.
  const std::size_t idEnd = id.empty() ? 0 : static_cast<std::size_t>(id.data() - aDocument.data()) + id.size();
  // With no id found, or nothing where its closing quote should be, the whole text is digested.
  if (id.empty() || idEnd + 1 > aDocument.size()) return Digest64(aDocument);
  std::string_view rest = aDocument.substr(idEnd + 1);  // past the id's closing quote
  // A document holding only its id has no comma here; its rest is "}" and the digest is that of
  // {}.
  if (!rest.empty() && rest.front() == ',') rest.remove_prefix(1);
  return Digest64Continue(Digest64("{"), rest);
}

// The server is held by reference and must outlive the writer. The random generation keeps this
// writer's chunk ids apart from those of other writers.
LedgerWriter::LedgerWriter(DocumentServer& aServer, std::string aUrl, std::string aDBName)
    : server_(aServer),
      url_(std::move(aUrl)),
      dbName_(std::move(aDBName)),
      generation_(NewConversionIdentity().substr(0, 16)) {}

void LedgerWriter::Add(const std::string& aTable, const LedgerEntry& aEntry) {
  std::string& bytes = pending_[aTable];
  PutU64(bytes, aEntry.id);
  PutU64(bytes, aEntry.revision);
  PutU64(bytes, aEntry.content);
  // The count runs over all tables together. A full chunk is 40000 * 24 = 960000 bytes, or 1280000
  // characters of base64 when one table holds them all.
  if (++pendingEntries_ >= kChunkEntries) Flush();
}

void LedgerWriter::Flush() {
  if (pendingEntries_ == 0) return;
  nlohmann::json tables = nlohmann::json::object();
  for (const auto& [table, bytes] : pending_) tables[table] = Base64(bytes);
  // Emptied before the request, so entries of a chunk that fails are not sent again with the next
  // one.
  pending_.clear();
  pendingEntries_ = 0;
  // chunks_ grows only on success, so a chunk that was not stored leaves its number to the next
  // one.
  const std::string id = ChunkId(generation_, chunks_.size());
  try {
    // The replace handler keeps dump from throwing on a table name that is not valid UTF-8; the
    // bad bytes become replacement characters.
    const ServerAnswer answer = server_.PutDocument(
        url_, dbName_, id,
        nlohmann::json{{"tables", std::move(tables)}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    // A body that is not JSON gives a discarded value here, which fails is_object and so ends in
    // short_. The revision is required because DeleteLedgerChunks needs it later.
    const nlohmann::json stored = nlohmann::json::parse(answer.body, nullptr, /*allow_exceptions=*/false);
    if ((answer.statusCode == 201 || answer.statusCode == 200) && stored.is_object() &&
        stored.contains("rev") && stored["rev"].is_string()) {
      chunks_.push_back(LedgerChunk{id, stored["rev"].get<std::string>()});
      return;
    }
  } catch (const RequestAborted&) {
    throw;
  } catch (const std::exception&) {
  }
  short_ = true;
}

Ledger Ledger::Read(DocumentServer& aServer, const std::string& aUrl, const std::string& aDBName,
                    const std::vector<LedgerChunk>& aChunks) {
  Ledger ledger;
  for (const LedgerChunk& chunk : aChunks) {
    try {
      const ServerAnswer answer = aServer.GetDocument(aUrl, aDBName, chunk.id);
      if (answer.statusCode == 200) {
        ledger.AddChunk(answer.body);  // counts a chunk it cannot take as unread
      } else {
        ++ledger.unread_;
      }
    } catch (const RequestAborted&) {
      throw;
    } catch (const std::exception&) {
      ++ledger.unread_;
    }
  }
  ledger.Seal();
  return ledger;
}

void Ledger::AddChunk(std::string_view aChunkText) {
  const nlohmann::json chunk = nlohmann::json::parse(aChunkText, nullptr, /*allow_exceptions=*/false);
  if (!chunk.is_object() || !chunk.contains("tables") || !chunk["tables"].is_object()) {
    ++unread_;
    return;
  }
  // New entries and names wait here until the whole chunk has proved readable, so a bad table late
  // in it leaves tables_ and entries_ untouched.
  std::vector<Held> read;
  std::vector<std::string> names;
  for (const auto& [table, text] : chunk["tables"].items()) {
    const std::optional<std::string> bytes =
        text.is_string() ? FromBase64(text.get<std::string>()) : std::nullopt;
    // An entry cut short would shift the ones after it, so a length that is no multiple of 24
    // rejects the chunk. An empty text passes and adds nothing.
    if (!bytes || bytes->size() % kEntryBytes != 0) {
      ++unread_;
      return;
    }
    auto known = std::find(tables_.begin(), tables_.end(), table);
    const uint32_t number = static_cast<uint32_t>(known - tables_.begin());
    // A new name gets the index it will have after the insertion below: with 2 tables known, the
    // first new one is 2 + 1 - 1 = 2.
    if (known == tables_.end()) names.push_back(table);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes->data());
    for (std::size_t at = 0; at < bytes->size(); at += kEntryBytes) {
      read.push_back(Held{GetU64(data + at), GetU64(data + at + 8), GetU64(data + at + 16),
                          known == tables_.end()
                              ? static_cast<uint32_t>(tables_.size() + names.size() - 1)
                              : number});
    }
  }
  tables_.insert(tables_.end(), names.begin(), names.end());
  entries_.insert(entries_.end(), read.begin(), read.end());
}

void Ledger::Seal() {
  // Find searches with this same order, id first and then revision; the two comparisons must
  // change together.
  std::sort(entries_.begin(), entries_.end(), [](const Held& a, const Held& b) {
    return a.id != b.id ? a.id < b.id : a.revision < b.revision;
  });
}

std::optional<Ledger::Found> Ledger::Find(uint64_t aId, uint64_t aRevision) const {
  const auto at = std::lower_bound(entries_.begin(), entries_.end(), std::pair{aId, aRevision},
                                   [](const Held& a, const std::pair<uint64_t, uint64_t>& b) {
                                     return a.id != b.first ? a.id < b.first : a.revision < b.second;
                                   });
  if (at == entries_.end() || at->id != aId || at->revision != aRevision) return std::nullopt;
  // The table pointer leads into tables_, so it holds only while the ledger lives and no further
  // AddChunk makes that vector grow.
  return Found{&tables_[at->table], at->content};
}

void Ledger::ForEach(const std::function<void(const std::string&, const LedgerEntry&)>& aEach) const {
  // Entries come in id order once Seal has run, not grouped by table.
  for (const Held& held : entries_) aEach(tables_[held.table], LedgerEntry{held.id, held.revision, held.content});
}

void DeleteLedgerChunks(DocumentServer& aServer, const std::string& aUrl, const std::string& aDBName,
                        const std::vector<LedgerChunk>& aChunks) {
  for (const LedgerChunk& chunk : aChunks) {
    try {
      // The answer is not looked at, and an exception other than RequestAborted is dropped, so one
      // chunk that cannot be deleted does not keep the rest from being tried.
      aServer.DeleteDocument(aUrl, aDBName, chunk.id, chunk.revision);
    } catch (const RequestAborted&) {
      throw;
    } catch (const std::exception&) {
    }
  }
}

}  // namespace converter
