// Encryption engines: the base class a cipher engine derives from, and the registry by which a
// file header's encryption engine name finds its class.
//
// The registry keeps two case-insensitive lists, one for client-side ("user") engines and one
// for server engines; a file uses the server list when fiForServer is set. Under one name
// several classes may stand with a priority; the highest priority wins. Until an engine is
// registered under a name, every file whose header names it fails to open with 0x3C8F
// "Unknown encryption engine: "%s"", while unencrypted files open as before.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/nxsrFile.h"

namespace nx::storage {

class TnxBaseEncryptionEngine : public BlockCipher {
public:
  ~TnxBaseEncryptionEngine() override = default;

  // Enciphers aBlockLen bytes of aBlockIn into aBlockOut (write path).
  virtual void CodeBlock(const uint8_t* aBlockIn, uint8_t* aBlockOut, uint32_t aBlockLen, uint32_t aRandomizer) = 0;
  // Deciphers and checks aBlock in place; raises on a mismatch.
  virtual void DecodeBlock(uint8_t* aBlock, uint32_t aBlockLen, uint32_t aRandomizer) = 0;
  // Bytes the engine keeps at the end of every block of aBlockSize bytes (none here).
  virtual uint32_t beeReservedSpacePerBlock(uint32_t aBlockSize) const { return (void)aBlockSize, 0; }
  // Bytes of the engine's area in block 0 (version 2 headers), without the checksum (none here).
  virtual uint32_t beeReservedHeaderSpace() const { return 0; }
  // Bytes of the table checksum kept at the end of that area (0 = none).
  virtual uint32_t beeChecksumSize() const { return 0; }

  // BlockCipher: the cookie is cleared and DecodeBlock runs with aBlockIndex x aSize as the
  // randomizer; the header checksum is not checked.
  void VerifyHeaderChecksum(uint8_t* aImage, uint32_t aSize) override { (void)aImage, (void)aSize; }
  void DecodeBlockEx(uint8_t* aImage, uint32_t aSize, std::vector<uint8_t>& aCookie, uint32_t aBlockIndex) override {
    aCookie.clear();
    DecodeBlock(aImage, aSize, aBlockIndex * aSize);
  }
};

// Creates an engine for a file being opened. aHeader is the engine's area in block 0 (null in
// version 1 files) of aHeaderSize bytes, valid during the call only; an engine reads no byte
// beyond it. Returns 0 with aEngine set, or an error code
// (0x271F "Invalid password given.", 0x2A0B read-only access) with aEngine empty; never raises.
using TnxEncryptionEngineFactory =
    std::function<TnxResult(const TnxUnicodeStrings& aPasswords, const uint8_t* aHeader, uint32_t aHeaderSize,
                            bool aCreating, std::unique_ptr<TnxBaseEncryptionEngine>& aEngine)>;

// Registers aFactory under aName (case-insensitive) in the user or server list with
// aPriority; a second registration of the same name and priority replaces the first.
void RegisterEncryptionEngine(const std::string& aName, bool aForServer, uint32_t aPriority,
                              TnxEncryptionEngineFactory aFactory);
// Removes every class registered under aName in that list.
void UnregisterEncryptionEngine(const std::string& aName, bool aForServer);

// CreateEngine of the registry: looks aName up in the list chosen by aForServer. An unknown
// name returns 0x3C8F with the detail "Unknown encryption engine: "%s"" (see
// nxsrResultMessage.h); an exception from the engine becomes its code.
TnxResult CreateEncryptionEngine(const std::string& aName, const TnxUnicodeStrings& aPasswords,
                                 const uint8_t* aHeader, uint32_t aHeaderSize, bool aCreating, bool aForServer,
                                 std::unique_ptr<TnxBaseEncryptionEngine>& aEngine);

}  // namespace nx::storage
