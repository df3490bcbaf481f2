// Helpers shared by the dictionary tests: a small table built in a few lines, reading stored
// bytes back, and catching an engine failure as (code, text).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/structure/nxsdDataDictionary.h"
#include "testkit/dictionary_writer.h"

namespace dictionary_tests {

using namespace nx::structure;

// A table of three fields (Int32 "ID", ShortString(10) "Name", Date "Born") with the default
// parts and a composite index "ByName" on Name.
inline void BuildSmallTable(TnxDataDictionary& aDict) {
  TnxFieldsDescriptor& fields = aDict.Fields();
  fields.AddField("ID", "", nxtInt32, 0, 0, true);
  fields.AddField("Name", "the name", nxtShortString, 10, 0, false);
  fields.AddField("Born", "", nxtDate, 0, 0, false);
  fields.UpdateSetupAndOffsets();
  auto* index = aDict.tdIndicesDescriptor->AddIndex<TnxCompKeyDescriptor>("ByName", 0);
  index->KeyAs<TnxCompKeyDescriptor>()->AddKeyField<TnxTextKeyFieldDescriptor>(1);
}

inline void ReadBytes(TnxDataDictionary& aDict, const std::vector<uint8_t>& aBytes,
                      const std::string& aBaseName = "Table") {
  TnxMemoryInputStream stream(aBytes);
  aDict.ReadFromStream(stream, aBaseName);
}

struct Failure {
  bool raised = false;
  uint32_t code = 0;
  std::string text;
  std::string className;
};

inline Failure Catch(const std::function<void()>& aAction) {
  Failure f;
  try {
    aAction();
  } catch (const nx::errors::EnxBaseException& e) {
    f.raised = true;
    f.code = e.ErrorCode();
    f.text = e.ProcessedErrorString();
    f.className = e.ClassName();
  }
  return f;
}

// Replaces the first occurrence of aFrom (same length as aTo) in aBytes; false when absent.
inline bool ReplaceBytes(std::vector<uint8_t>& aBytes, const std::string& aFrom, const std::string& aTo) {
  std::string s(aBytes.begin(), aBytes.end());
  size_t at = s.find(aFrom);
  if (at == std::string::npos || aFrom.size() != aTo.size()) return false;
  std::copy(aTo.begin(), aTo.end(), aBytes.begin() + static_cast<long>(at));
  return true;
}

}  // namespace dictionary_tests
