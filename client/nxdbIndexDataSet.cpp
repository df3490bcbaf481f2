#include "client/nxdbIndexDataSet.h"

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
  idDefaultIndex = aName.empty();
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
  } else {
    if (!indices || indices->GetIndexFromName(idIndexName) < 0) Check(kIndexDoesNotExist);
    name = idIndexName;
  }
  idIndexFellBack = false;
  nx::server::TnxServerTableCursor* cursor = AbstractCursor();
  TnxResult result = cursor->SwitchToIndex(name, -1, true);
  if (NoPositionToKeep(result)) result = cursor->SwitchToIndex(name, -1, false);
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

void TnxIndexDataSet::AfterClose() {
  if (idDefaultIndex) idIndexName.clear();
}

}  // namespace nxdb
