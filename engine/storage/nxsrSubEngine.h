// TnxBaseSubEngine: the base of every storage engine of an open table (stream, heap, BLOB,
// record, indices, auto-increment engines). It holds the owner number the engine's blocks carry
// in version 2 files and the engine version of the file the table was written with.
#pragma once

#include <cstdint>

namespace nx::storage {

class TnxBaseSubEngine {
public:
  virtual ~TnxBaseSubEngine() = default;
  TnxBaseSubEngine(const TnxBaseSubEngine&) = delete;
  TnxBaseSubEngine& operator=(const TnxBaseSubEngine&) = delete;

  // The dictionary ID of the engine's descriptor: the expected BlockOwnerID of its blocks
  // (0 = blocks are not checked for their owner).
  int32_t ID() const { return bseID; }
  int32_t TableVersion() const { return bseTableVersion; }

protected:
  TnxBaseSubEngine(int32_t aID, int32_t aTableVersion) : bseID(aID), bseTableVersion(aTableVersion) {}

  int32_t bseID;
  int32_t bseTableVersion;
};

}  // namespace nx::storage
