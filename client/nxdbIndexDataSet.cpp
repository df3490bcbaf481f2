/*
 * Chooses the index that orders an open table's records. The setters record either an index name
 * or a list of field names, each clearing the other, and an empty value asks for the dictionary's
 * default index. SelectIndex turns that choice into an index name, switches the cursor and stores
 * the name in use, which AfterClose drops again if it was derived.
 */
#include "client/nxdbIndexDataSet.h"

#include <strings.h>

#include <vector>

#include "engine/structure/nxsdDataDictionary.h"

namespace nxdb {

namespace {
constexpr TnxResult kIndexDoesNotExist = 0x270D;  // 9997
constexpr TnxResult kNlsVersionChanged = 0x2F08;  // 12040
bool NoPositionToKeep(TnxResult aResult) {
  return aResult == 0x2201 || aResult == 0x2202 || aResult == 0x2204 || aResult == 0x2205;
}
}  // namespace

void TnxIndexDataSet::SetIndexName(const std::string& aName) {
  CheckInactive();
  idIndexName = aName;
  idIndexFieldNames.clear();
  idDefaultIndex = aName.empty();
}

void TnxIndexDataSet::SetIndexFieldNames(const std::string& aNames) {
  CheckInactive();
  idIndexFieldNames = aNames;
  idIndexName.clear();
  idDefaultIndex = aNames.empty();
}

std::string TnxIndexDataSet::IndexNameForFields() const {
  std::vector<std::string> names;
  for (size_t from = 0;;) {
    const size_t end = idIndexFieldNames.find(';', from);
    names.push_back(idIndexFieldNames.substr(from, end == std::string::npos ? std::string::npos : end - from));
    if (end == std::string::npos) break;
    from = end + 1;
  }
  const nx::structure::TnxDataDictionary& dictionary = *Dictionary();
  const nx::structure::TnxFieldsDescriptor& fields = dictionary.Fields();
  if (const nx::structure::TnxMainIndicesDescriptor* indices = dictionary.tdIndicesDescriptor.get()) {
    for (int32_t i = 0; i < indices->IndexCount(); ++i) {
      const nx::structure::TnxIndexDescriptor* index = indices->IndexDescriptor(i);
      const auto* key = index ? index->KeyAs<nx::structure::TnxCompKeyDescriptor>() : nullptr;
      // The wanted fields need only lead the key: "A;B" matches a key on A, B, C but not one on B,
      // A. The first match in index order wins, and the size test also keeps the loop below within
      // the key.
      if (!key || key->ckdKeyFields.size() < names.size()) continue;
      bool matches = true;
      for (size_t k = 0; k < names.size() && matches; ++k) {
        const int32_t number = key->ckdKeyFields[k]->kfdFieldNumber;
        matches = number >= 0 && number < fields.FieldCount() &&
                  strcasecmp(fields.FieldDescriptor(number)->Name().c_str(), names[k].c_str()) == 0;
      }
      if (matches) return index->idName;
    }
  }
  Check(kIndexDoesNotExist);
  return {};
}

void TnxIndexDataSet::SelectIndex() {
  const nx::structure::TnxDataDictionary& dictionary = *Dictionary();
  const nx::structure::TnxMainIndicesDescriptor* indices = dictionary.tdIndicesDescriptor.get();
  std::string name;
  if (idDefaultIndex) {
    if (indices && indices->midDefaultIndex >= 0) {
      if (const nx::structure::TnxIndexDescriptor* index = indices->IndexDescriptor(indices->midDefaultIndex))
        name = index->idName;
    }
  } else if (!idIndexFieldNames.empty()) {
    name = IndexNameForFields();
  } else {
    // The name is looked up before the cursor is touched.
    if (!indices || indices->GetIndexFromName(idIndexName) < 0) Check(kIndexDoesNotExist);
    name = idIndexName;
  }
  idIndexFellBack = false;
  nx::server::TnxServerTableCursor* cursor = AbstractCursor();
  TnxResult result = cursor->SwitchToIndex(name, -1, true);
  // Same index again, now with the last argument false, when the first result is one of the four
  // codes that mean there is no position to keep.
  if (NoPositionToKeep(result)) result = cursor->SwitchToIndex(name, -1, false);
  // Only the default index falls back to the empty name; for an index asked for by name or fields
  // this result goes to Check.
  if (result == kNlsVersionChanged && idDefaultIndex && !name.empty()) {
    // Keys stored under another collation cannot give the key order; the records are still
    // all there in storage order.
    result = cursor->SwitchToIndex("", -1, false);
    idIndexFellBack = result == 0;
    name.clear();
  }
  Check(result);
  idIndexName = name;
}

// A derived name is cleared so that the next open resolves it afresh; a name set through
// SetIndexName stays.
void TnxIndexDataSet::AfterClose() {
  if (idDefaultIndex || !idIndexFieldNames.empty()) idIndexName.clear();
}

}  // namespace nxdb
