/*
 * Builds the record of a run, turns it into the JSON document kept in the target database and
 * back, and says in words how two runs differ. ToJson and FromJson must agree on every key: a key
 * written by one and required by the other makes the record unreadable if it is renamed on one
 * side only. Differences compares a stored record with one made for the present run, so both must
 * list their tables in the same order. The text helpers serve these messages and the progress text
 * of the run plan.
 */
#include "app/converter/run_record.h"

#include <ctime>

#include <nlohmann/json.hpp>

#include "platform/codepage.h"
#include "platform/regional_settings.h"

namespace converter {
namespace {

using Json = nlohmann::ordered_json;

// Written into each record and compared on reading. A record with another number, or with none,
// counts as unreadable, so raising it shuts out the records already stored.
constexpr int kFormat = 1;

Json FingerprintJson(const TableFingerprint& aFingerprint) {
  Json json;
  json["file"] = aFingerprint.file;
  json["size"] = aFingerprint.size;
  // As text: a JSON number this large loses digits in servers that keep numbers as doubles.
  json["modified"] = std::to_string(aFingerprint.modified);
  json["header"] = aFingerprint.header;
  json["records"] = aFingerprint.records;
  return json;
}

// A missing key, a wrong type or a "modified" text that is no number throws here. FromJson calls
// this inside its try block and turns the exception into an empty result.
TableFingerprint FingerprintFrom(const Json& aJson) {
  TableFingerprint fingerprint;
  fingerprint.file = aJson.at("file").get<std::string>();
  fingerprint.size = aJson.at("size").get<int64_t>();
  fingerprint.modified = std::stoll(aJson.at("modified").get<std::string>());
  fingerprint.header = aJson.at("header").get<std::string>();
  fingerprint.records = aJson.at("records").get<int64_t>();
  return fingerprint;
}

// The first difference between two fingerprints of the table aName, in words; empty when none.
std::string FingerprintDifference(const std::string& aName, const TableFingerprint& aWas,
                                  const TableFingerprint& aIs) {
  // Only the first difference found is told, so the order of the checks decides the message. Added
  // records usually change the size and the modification time as well; the user then reads the
  // record counts, which say more than the bytes. The modification time comes last because it can
  // change while everything else stays the same.
  const std::string table = "the table " + aName + " changed: ";
  if (aWas.file != aIs.file)
    return table + "its file was " + aWas.file + ", now " + aIs.file;
  if (aWas.records != aIs.records)
    return table + "it had " + Grouped(aWas.records) + " records, now " + Grouped(aIs.records);
  if (aWas.size != aIs.size)
    return table + "its file's size was " + Grouped(aWas.size) + " bytes, now " +
           Grouped(aIs.size) + " bytes";
  if (aWas.header != aIs.header) return table + "its file's header is not the same";
  if (aWas.modified != aIs.modified) return table + "its file was modified since";
  return std::string();
}

std::string TableList(const std::vector<RecordedTable>& aTables) {
  std::string list;
  for (const RecordedTable& table : aTables) list += (list.empty() ? "" : ",") + table.name;
  return list.empty() ? "(none)" : list;
}

}  // namespace

DocumentSettings CurrentDocumentSettings(int32_t aBatchSize) {
  DocumentSettings settings;
  const auto regional = nx::platform::CurrentRegionalSettings();
  settings.ansiCodepage = nx::platform::SystemAnsiCodePage();
  settings.decimalSeparator = regional->DecimalSeparator;
  settings.shortDate = regional->ShortDatePattern;
  settings.longTime = regional->LongTimePattern;
  settings.am = regional->AmDesignator;
  settings.pm = regional->PmDesignator;
  settings.batchSize = aBatchSize;
  return settings;
}

std::string UtcTimestampNow() {
  // gmtime gives UTC, which the literal Z at the end promises. The text takes 20 characters and a
  // terminator, well within the 32 bytes.
  const std::time_t now = std::time(nullptr);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
  return text;
}

std::string Grouped(int64_t aNumber) {
  // The magnitude as unsigned: the smallest int64_t has no positive counterpart.
  const uint64_t magnitude = aNumber < 0 ? 0 - static_cast<uint64_t>(aNumber) : static_cast<uint64_t>(aNumber);
  const std::string digits = std::to_string(magnitude);
  std::string grouped = aNumber < 0 ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits still to come divide into threes. For 1234567 that is at
    // i = 1 (six left) and i = 4 (three left), giving 1,234,567. The test i > 0 keeps 123456 from
    // starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string RunRecord::ToJson() const {
  Json json;
  json["_id"] = kDocumentId;
  // CouchDB refuses to overwrite a document unless its current revision is sent along. A record
  // that was never stored has none, and the key is then left out.
  if (!revision.empty()) json["_rev"] = revision;
  json["format"] = kFormat;
  json["identity"] = identity;
  json["started"] = started;
  json["complete"] = complete;
  json["parallel"] = parallel;
  Json documentSettings;
  documentSettings["ansi_codepage"] = settings.ansiCodepage;
  documentSettings["decimal_separator"] = settings.decimalSeparator;
  documentSettings["short_date"] = settings.shortDate;
  documentSettings["long_time"] = settings.longTime;
  documentSettings["am"] = settings.am;
  documentSettings["pm"] = settings.pm;
  documentSettings["batch_size"] = settings.batchSize;
  json["settings"] = std::move(documentSettings);
  Json list = Json::array();
  for (const RecordedTable& table : tables) {
    Json entry;
    entry["name"] = table.name;
    entry["fingerprint"] = FingerprintJson(table.fingerprint);
    entry["confirmed"] = table.confirmed;
    entry["refused"] = table.refused;
    list.push_back(std::move(entry));
  }
  json["tables"] = std::move(list);
  Json chunks = Json::array();
  for (const LedgerChunk& chunk : ledger) chunks.push_back(Json{{"id", chunk.id}, {"rev", chunk.revision}});
  json["ledger"] = std::move(chunks);
  json["updated"] = updated;
  // With the replace handler, bytes that are not valid UTF-8 become the replacement character; the
  // default handler would throw and the record could not be stored.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<RunRecord> RunRecord::FromJson(std::string_view aText) {
  // Text that is not JSON gives a discarded value here instead of an exception, and the is_object
  // test below then rejects it.
  const Json json = Json::parse(aText, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object() || json.value("format", 0) != kFormat) return std::nullopt;
  try {
    RunRecord record;
    record.identity = json.at("identity").get<std::string>();
    record.started = json.at("started").get<std::string>();
    record.complete = json.at("complete").get<bool>();
    record.parallel = json.at("parallel").get<int>();
    const Json& documentSettings = json.at("settings");
    record.settings.ansiCodepage = documentSettings.at("ansi_codepage").get<uint32_t>();
    record.settings.decimalSeparator = documentSettings.at("decimal_separator").get<std::string>();
    record.settings.shortDate = documentSettings.at("short_date").get<std::string>();
    record.settings.longTime = documentSettings.at("long_time").get<std::string>();
    record.settings.am = documentSettings.at("am").get<std::string>();
    record.settings.pm = documentSettings.at("pm").get<std::string>();
    record.settings.batchSize = documentSettings.at("batch_size").get<int32_t>();
    for (const Json& entry : json.at("tables")) {
      RecordedTable table;
      table.name = entry.at("name").get<std::string>();
      table.fingerprint = FingerprintFrom(entry.at("fingerprint"));
      table.confirmed = entry.at("confirmed").get<int64_t>();
      table.refused = entry.at("refused").get<int64_t>();
      record.tables.push_back(std::move(table));
    }
    // Records of earlier versions have no ledger and were written by conversions.
    if (json.contains("ledger")) {
      for (const Json& chunk : json.at("ledger"))
        record.ledger.push_back(LedgerChunk{chunk.at("id").get<std::string>(), chunk.at("rev").get<std::string>()});
    }
    record.updated = json.value("updated", false);
    // Kept so that ToJson can send it back when this record is stored over the one it was read
    // from.
    if (json.contains("_rev") && json["_rev"].is_string()) record.revision = json["_rev"];
    return record;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool SameDocumentShape(const DocumentSettings& aWas, const DocumentSettings& aIs) {
  DocumentSettings was = aWas;
  // Giving both sides the same batch size takes that field out of the comparison: runs with
  // batches of 500 and 1000 and otherwise equal settings have the same shape. Differences still
  // reports such a change.
  was.batchSize = aIs.batchSize;
  return was == aIs;
}

// A table's confirmed count includes its refused records, so this sum can be larger than the
// number of documents that were accepted.
int64_t RunRecord::Confirmed() const {
  int64_t confirmed = 0;
  for (const RecordedTable& table : tables) confirmed += table.confirmed;
  return confirmed;
}

int64_t RunRecord::Records() const {
  int64_t records = 0;
  for (const RecordedTable& table : tables) records += table.fingerprint.records;
  return records;
}

std::vector<std::string> RunRecord::Differences(const RunRecord& aCurrent) const {
  std::vector<std::string> differences;
  // Tables are matched by position, so the same names in another order count as different tables.
  // The sizes are compared first, which keeps the loop from reading past the end of the shorter
  // list.
  bool sameTables = tables.size() == aCurrent.tables.size();
  for (std::size_t i = 0; sameTables && i < tables.size(); ++i)
    sameTables = tables[i].name == aCurrent.tables[i].name;
  if (!sameTables) {
    differences.push_back("the tables were " + TableList(tables) + ", now " +
                          TableList(aCurrent.tables));
  } else {
    // Reached only when both lists name the same tables in the same order, so index i means the
    // same table on both sides. Each table adds one message at most.
    for (std::size_t i = 0; i < tables.size(); ++i) {
      const std::string difference = FingerprintDifference(
          tables[i].name, tables[i].fingerprint, aCurrent.tables[i].fingerprint);
      if (!difference.empty()) differences.push_back(difference);
    }
  }
  const DocumentSettings& was = settings;
  const DocumentSettings& is = aCurrent.settings;
  auto setting = [&differences](const char* aName, const std::string& aWas, const std::string& aIs) {
    if (aWas != aIs)
      differences.push_back(std::string("the ") + aName + " was \"" + aWas + "\", now \"" + aIs + "\"");
  };
  setting("ANSI code page", std::to_string(was.ansiCodepage), std::to_string(is.ansiCodepage));
  setting("decimal separator", was.decimalSeparator, is.decimalSeparator);
  setting("short date pattern", was.shortDate, is.shortDate);
  setting("long time pattern", was.longTime, is.longTime);
  setting("AM designator", was.am, is.am);
  setting("PM designator", was.pm, is.pm);
  setting("batch size", std::to_string(was.batchSize), std::to_string(is.batchSize));
  return differences;
}

}  // namespace converter
