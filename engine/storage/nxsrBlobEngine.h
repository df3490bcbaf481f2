// BLOB engines: the storage of BLOB, memo, graphic and wide-memo values. A record holds only an
// 8-byte BLOB number; the table's BLOB engine (at most one, named by the dictionary's BLOB
// descriptor) keeps the bytes in one of the table's files and answers a BLOB's length and any
// range of its bytes.
//
// Family "BLOB" (BlobEngines()): "nx1xDefault" builds TnxSegmentedBlobEngine (BLOBs in a heap,
// nxsrBlobSegmented.h), "nx1xSimple" builds TnxSimpleBlobEngine (chains of whole blocks,
// nxsrBlobSimple.h). The stored forms are in nxsrBlobLayout.h.
//
// Besides ordinary BLOBs both engines know file BLOBs (the content is an external file named in
// the BLOB; nxsrBlobExternalFile.h) and BLOB links (the content is a BLOB of another table). The
// engine never opens the other table of a link: the caller passes the two callbacks below and the
// engine returns their result.
//
// Results and failures. GetBlobLength and Read return a result code (0 = success): the link
// callback's result, 0x3C50/0x3C51/0x3C52 for the external file of a file BLOB, 0x2E78 "General
// BLOB error." for a root of unknown type. Everything else raises the engine's exceptions:
//   0x272E "Number is not a valid Ostrabase BLOB number [%s, (%d)]"  simple engine, number 0
//   0x3C31 "Block number is either < 0, or >= number of blocks in file [%s, block %d]"
//   0x2E78 "Block just read from file is not a valid BLOB data block [%s, %d]"  simple engine
//   0x2E78 "General BLOB error."     a child segment of unknown type inside an index
//   0x3C38, 0x3C84, 0x3C85           heap errors of the segmented engine (bad or deleted segment)
//   0x2302 "BLOB is damaged [%s, (%d)]: <reason>"  stored shapes no writer produces (a root of
//          the wrong length, an inline count outside 1 .. 11, index ends that do not increase,
//          pieces that do not cover the range their index gives them, chains shorter than the
//          BLOB) and a link BLOB read without the callback it needs
// where %s is the BLOB file's name and %d the BLOB number. Reads never leave a segment or block.
//
// Reading past the end of a BLOB is not an error: fewer bytes, or none, are written.
// Engines hold no blocks between calls; one engine serves one caller at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/structure/nxsdEngineRegistry.h"
#include "engine/structure/nxsdStream.h"
#include "engine/storage/nxsrBlockAccess.h"
#include "engine/storage/nxsrSubEngine.h"

namespace nx::structure {
class TnxBaseBlobDescriptor;
class TnxBaseTableDescriptor;
}  // namespace nx::structure

namespace nx::storage {

// The open files of a table in file-number order (the main file first). The accessors must
// outlive every engine created from the list.
using TnxBlockAccessList = std::vector<TnxBlockAccess*>;

// Length of the BLOB aSrcBlobNr of table aSrcTableName (UTF-8) into aLength; returns a code.
using TnxBlobLinkGetLength =
    std::function<TnxResult(const std::string& aSrcTableName, uint32_t& aLength, int64_t aSrcBlobNr)>;
// Appends up to aLen bytes from aOffset of that BLOB to aStream; returns a code.
using TnxBlobLinkRead = std::function<TnxResult(const std::string& aSrcTableName, uint32_t aOffset,
                                                nx::structure::TnxOutputStream& aStream, uint32_t aLen,
                                                int64_t aSrcBlobNr)>;

class TnxBaseBlobEngine : public TnxBaseSubEngine {
public:
  // The engine of the table's BLOB descriptor (null when the table has none).
  static std::unique_ptr<TnxBaseBlobEngine> CreateEngine(const nx::structure::TnxBaseTableDescriptor& aDataDict,
                                                         const TnxBlockAccessList& aFiles);
  // The engine registered under aDescriptor's engine name (null for no descriptor). Raises 0x3C8F
  // "Unknown BLOB engine: "%s"" for an unregistered name, 0x2714 for a file number outside
  // aFiles and the engine's own construction errors.
  static std::unique_ptr<TnxBaseBlobEngine> CreateEngine(const nx::structure::TnxBaseBlobDescriptor* aDescriptor,
                                                         const TnxBlockAccessList& aFiles);

  // aLength := the BLOB's length (0 on failure). aLengthMethod answers links; it may be empty
  // when the caller has no link handler (a link then raises 0x2302).
  virtual TnxResult GetBlobLength(int64_t aBlobNr, const TnxBlobLinkGetLength& aLengthMethod, uint32_t& aLength) = 0;
  // Appends the bytes [aOffset, aOffset + aLen) of the BLOB, as far as they exist, to aStream.
  virtual TnxResult Read(int64_t aBlobNr, uint32_t aOffset, uint32_t aLen, const TnxBlobLinkRead& aReadMethod,
                         nx::structure::TnxOutputStream& aStream) = 0;
  // True for a file BLOB, with the stored name (UTF-8, up to its first zero character).
  virtual bool IsFileBlob(int64_t aBlobNr, std::string& aFileName) = 0;
  // True for a BLOB link, with the source table name (UTF-8) and source BLOB number.
  virtual bool IsBlobLink(int64_t aBlobNr, std::string& aSrcTableName, int64_t& aSrcTableBlobNr) = 0;
  // Drops per-transaction state (nothing on the read path).
  virtual void Rollback() {}

  // The accessor of the file that holds the BLOBs.
  TnxBlockAccess& BlobFile() const { return *bbeBlobFile; }

protected:
  // bseID := the descriptor's ID; the table version is the main file's engine version;
  // bbeBlobFile := aFiles[bbdFileNumber] (0x2714 when there is no such file).
  TnxBaseBlobEngine(const nx::structure::TnxBaseBlobDescriptor& aDescriptor, const TnxBlockAccessList& aFiles);

  // The length and bytes of the external file of a file BLOB (stored name in UTF-8), resolved
  // against the BLOB file's folder.
  TnxResult ExternalFileLength(const std::string& aStoredName, uint32_t& aLength) const;
  TnxResult ExternalFileRead(const std::string& aStoredName, uint32_t aOffset, uint32_t aLen,
                             nx::structure::TnxOutputStream& aStream) const;

  // Raises 0x2302 "BLOB is damaged [%s, (%d)]: aReason" with the BLOB file name and aBlobNr.
  [[noreturn]] void RaiseDamaged(int64_t aBlobNr, const char* aReason) const;

  TnxBlockAccess* bbeBlobFile;
};

// The BLOB engine family with both engines registered on first use.
using TnxBlobEngineRegistry = nx::structure::TnxEngineRegistry<TnxBaseBlobEngine, const nx::structure::TnxBaseBlobDescriptor&,
                                                               const TnxBlockAccessList&>;
TnxBlobEngineRegistry& BlobEngines();

}  // namespace nx::storage
