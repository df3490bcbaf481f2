// ostrivel5to6-cli schema --data-folder DIR --table NAME: the table's data dictionary as JSON -
// files, storage engines, fields with their record layout, indexes with their keys, custom
// descriptors and nested tables. The table is opened through the engine, read-only, exactly as
// the converter opens it: header checks, dictionary, storage engines. A table the engine cannot
// open gives the engine's error text on stderr and exit status 1; a name without a table file is
// a usage error.
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/cli_context.h"
#include "cli/engine_folder.h"
#include "engine/server/nxsrServerTableCursor.h"
#include "engine/structure/nxsdDataDictionary.h"
#include "platform/codepage.h"
#include "platform/directory.h"

namespace cli {
namespace {

using namespace nx::structure;
using json = nlohmann::ordered_json;

constexpr const char* kTableExtension = ".nx1";

struct SchemaOptions {
  SharedOptions shared;
  std::string table;
};

// The table file of aTable in aFolder: the exact name first, else one that differs only in letter
// case. Throws UsageError when there is none.
std::string FindTableFile(const std::string& aFolder, const std::string& aTable) {
  CheckDataFolder(aFolder);
  std::optional<std::string> folder = nx::platform::CanonicalDirectory(aFolder);
  if (!folder) throw UsageError("the data folder " + aFolder + " does not exist or is not a folder");
  std::string wanted = aTable + kTableExtension;
  // No separator is added, so the canonical folder has to end with one.
  if (nx::platform::IsRegularFile(*folder + wanted)) return *folder + wanted;
  int error = 0;
  // Needed where file names are case-sensitive: asked for orders with only Orders.nx1 there, this
  // loop finds it. If several names differ only in case, the first one listed is taken.
  for (const auto& entry : nx::platform::ListDirectory(*folder, error))
    if (!entry.isDirectory && SameTextNoCase(entry.name, wanted)) return *folder + entry.name;
  throw UsageError("the data folder has no table named " + aTable);
}

// The part that records, blobs and autoInc have in common; the caller adds its own keys to the
// result. ordered_json keeps keys in the order of assignment, so these three come first.
json Engine(const char* aClass, const std::string& aEngine, int32_t aFile) {
  json out;
  out["class"] = aClass;
  out["engine"] = aEngine;
  out["file"] = aFile;
  return out;
}

// Describes one index key. Key fields hold field numbers, not names, so aFields must be the field
// list of the table that owns the index. A key that is not a TnxCompKeyDescriptor gets its class
// and filter but no fields entry.
json KeyJson(const TnxBaseKeyDescriptor& aKey, const TnxFieldsDescriptor& aFields) {
  json out;
  out["class"] = aKey.ClassName();
  if (auto* comp = dynamic_cast<const TnxCompKeyDescriptor*>(&aKey)) {
    json fields = json::array();
    for (const auto& kf : comp->ckdKeyFields) {
      json f;
      f["class"] = kf->ClassName();
      f["field"] = aFields.FieldDescriptor(kf->kfdFieldNumber)->Name();
      f["ascending"] = kf->kfdAscend;
      // Written for text key fields alone, so a missing ignoreCase means the setting does not
      // apply, not that it is false.
      if (auto* text = dynamic_cast<const TnxTextKeyFieldDescriptor*>(kf.get())) f["ignoreCase"] = text->tkfIgnoreCase;
      f["nullBehaviour"] = NullBehaviourIdentifier(kf->kfdNullBehaviour);
      if (const TnxLocaleDescriptor* loc = kf->LocaleDescriptor()) f["locale"] = loc->ldLocale;
      fields.push_back(f);
    }
    out["fields"] = fields;
  }
  if (aKey.Filter) out["filter"] = aKey.Filter->ClassName();
  return out;
}

// Describes one table, the main one or a nested one, and calls itself for each table inside it.
// Parts behind a null pointer, such as blob or autoInc, leave their key out.
json TableJson(const TnxBaseTableDescriptor& aTable) {
  json out;
  const TnxFieldsDescriptor& fields = aTable.Fields();
  if (const TnxLocaleDescriptor* loc = aTable.LocaleDescriptor()) {
    out["locale"] = {{"id", loc->ldLocale}, {"storageCodePage", loc->GetStorageCodePage()}, {"flags", loc->GetFlags()}};
  }
  if (const auto* rec = aTable.tdRecordDescriptor.get()) {
    json r = Engine(rec->ClassName(), rec->brdRecordEngine, rec->brdFileNumber);
    if (auto* heap = dynamic_cast<const TnxHeapRecordDescriptor*>(rec); heap && heap->hrdRecordCompressionDescriptor)
      r["compression"] = heap->hrdRecordCompressionDescriptor->brcdRecordCompressionEngine;
    out["record"] = r;
  }
  if (const auto* blob = aTable.tdBlobDescriptor.get())
    out["blob"] = Engine(blob->ClassName(), blob->bbdBlobEngine, blob->bbdFileNumber);
  if (const auto* ai = aTable.tdAutoIncDescriptor.get()) {
    json a = Engine(ai->ClassName(), ai->baidAutoIncEngine, ai->baidFileNumber);
    if (auto* adv = dynamic_cast<const TnxAdvAutoIncDescriptor*>(ai)) {
      a["initialValue"] = adv->aaidInitialValue;
      a["step"] = adv->aaidStep;
    }
    out["autoInc"] = a;
  }
  json fieldList = json::array();
  // Goes by field number, so an entry's place in the array is the number that key fields refer to.
  for (int32_t i = 0; i < fields.FieldCount(); ++i) {
    const TnxFieldDescriptor& f = *fields.FieldDescriptor(i);
    json fj;
    fj["name"] = f.Name();
    fj["type"] = std::string(nxFieldTypeIdentifier(f.Type()));
    fj["units"] = f.Units();
    fj["decimals"] = f.DecPl();
    fj["offset"] = f.Offset();
    fj["length"] = f.Length();
    fj["required"] = f.Required();
    // From here to the default value, a key is written only when set: no noClientAccess means
    // false, no storageCodePage means 0.
    if (f.NoClientAccess()) fj["noClientAccess"] = true;
    if (f.StorageCodePage() != 0) fj["storageCodePage"] = f.StorageCodePage();
    if (!f.Desc().empty()) fj["description"] = f.Desc();
    if (f.DefaultValue()) fj["defaultValue"] = f.DefaultValue()->ClassName();
    fieldList.push_back(fj);
  }
  out["fields"] = fieldList;
  out["recordLength"] = fields.GetRecordLength();
  // The null flags follow the logical record, so its length is their offset: a logical length of
  // 40 puts them at 40.
  out["nullFlagsOffset"] = fields.GetLogicalRecordLength();
  if (const auto* indices = aTable.tdIndicesDescriptor.get()) {
    json ij;
    ij["engine"] = indices->IndicesEngine;
    ij["defaultIndex"] = indices->midDefaultIndex;
    json list = json::array();
    for (int32_t i = 0; i < indices->IndexCount(); ++i) {
      const TnxIndexDescriptor& index = *indices->IndexDescriptor(i);
      json x;
      x["name"] = index.idName;
      x["engine"] = index.idIndexEngine;
      x["file"] = index.idFileNumber;
      x["duplicates"] = index.idDups == idAll ? "all" : index.idDups == idNull ? "null" : "none";
      x["key"] = KeyJson(*index.idKeyDescriptor, fields);
      list.push_back(x);
    }
    ij["indexes"] = list;
    out["indices"] = ij;
  }
  // json::array() makes an empty list print as []; a default json would print as null. This key
  // and tables are thus written even when there is nothing to list.
  json customs = json::array();
  for (int32_t i = 0; i < aTable.tdCustomDescsDescriptor->CustomCount(); ++i) {
    const TnxBaseCustomDescriptor& c = *aTable.tdCustomDescsDescriptor->CustomDescriptor(i);
    // Each inner pair starts with a string, so nlohmann::json builds an object from the braces,
    // not an array of arrays.
    customs.push_back({{"class", c.ClassName()}, {"name", c.bcdName}});
  }
  out["custom"] = customs;
  json nested = json::array();
  for (int32_t i = 0; i < aTable.tdTablesDescriptor->TableCount(); ++i) {
    const TnxNestedTableDescriptor& t = *aTable.tdTablesDescriptor->TableDescriptor(i);
    json tj = TableJson(t);
    tj["name"] = t.ntdName;
    nested.push_back(tj);
  }
  out["tables"] = nested;
  return out;
}

// Puts the file-level facts first and the main table's after them; the dictionary is itself a
// table descriptor and goes to TableJson as one.
json DictionaryJson(const TnxDataDictionary& aDict) {
  json out;
  out["table"] = aDict.ddBaseName;
  out["dictionaryVersion"] = aDict.ddVersion;
  out["headerSignature"] = aDict.HeaderSignature;
  out["encryptionEngine"] = aDict.EncryptionEngine;
  if (aDict.ddStreamDescriptor) out["streamEngine"] = aDict.ddStreamDescriptor->bsdStreamEngine;
  json files = json::array();
  for (int32_t i = 0; i < aDict.Files().FileCount(); ++i) {
    const TnxFileDescriptor& f = *aDict.Files().FileDescriptor(i);
    files.push_back({{"extension", f.fdExtension}, {"description", f.fdDesc}, {"blockSize", f.BlockSizeInBytes()}});
  }
  out["files"] = files;
  json table = TableJson(aDict);
  // Copied key by key to keep the table's parts at the top level. A key that TableJson shared with
  // the ones above would replace their value, so the two sets must stay distinct.
  for (auto it = table.begin(); it != table.end(); ++it) out[it.key()] = it.value();
  return out;
}

// The UsageError for a missing table is thrown outside the try block and reaches RunCli, which
// gives the usage status. The path found is dropped; the engine gets the name as typed.
int RunSchema(const SchemaOptions& aOptions) {
  // A missing table file is a usage error before the engine is asked.
  FindTableFile(aOptions.shared.dataFolder, aOptions.table);
  try {
    EngineFolder folder(aOptions.shared.dataFolder, aOptions.shared.maxRamMegabytes, aOptions.shared.tablePasswords);
    nx::server::TnxServerTableCursor* cursor = nullptr;
    EngineFolder::Check(folder.Database().CursorOpen(cursor, aOptions.table, "", nx::server::omReadOnly,
                                                     nx::server::smShared, 0, false));
    // dump finishes before anything is sent to standard output, so an exception while building or
    // formatting the JSON leaves no partial document there.
    std::cout << DictionaryJson(cursor->Dictionary()).dump(2) << std::endl;
    return kExitSuccess;
  } catch (const nx::errors::EnxBaseException& e) {
    std::cerr << e.Message() << std::endl;
    return kExitFailure;
  }
}

}  // namespace

void RegisterSchemaCommand(CLI::App& aApp, CommandResult& aResult) {
  auto options = std::make_shared<SchemaOptions>();
  CLI::App* command = aApp.add_subcommand("schema", "Show a table's data dictionary as JSON");
  AddSharedOptions(*command, options->shared,
                   kDataFolderOption | kCodePageOption | kTablePasswordOptions | kMaxRamOption);
  command->add_option("--table", options->table, "The table's name (without extension)")->required();
  // Runs during app.parse, after this function has returned; the captured shared_ptr keeps the
  // options alive until then, and aResult must outlive the parse as well.
  command->callback([options, &aResult] { aResult.exitStatus = RunSchema(*options); });
}

}  // namespace cli
