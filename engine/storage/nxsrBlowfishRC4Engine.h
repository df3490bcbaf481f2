// The "nx1xDefault" encryption engines: TnxUserBlowfishRC4EncryptionEngine (user list) and
// TnxServerBlowfishRC4EncryptionEngine (server list), which differ only in their default key
// (nxsrEncryptionKeys.h). Both encipher every block but block 0 with TnxBlowFishRC4.
//
// A random 16-byte block key is kept sealed in a 48-byte area of block 0 (version 2 headers):
//   0  16  salt                      24  16  the block key, enciphered
//   16  4  IVl of the sealing        40   8  check value of the sealing message
//   20  4  IVr of the sealing
// sealed with a cipher keyed with (salt + password), the password being 8-bit text in the system
// ANSI code page, or the default key for a table created without a password. Every block n >= 1
// of B bytes ends in 16 reserved bytes:
//   [0, B-16)  the block image enciphered as one message
//   B-16  IVl   B-12  IVr   B-8  the message's check value (8 bytes)
// A version 1 file has no area; its blocks are enciphered with the default key itself.
//
// Opening a file tries the candidate passwords in order, then the default key: the first that
// unseals the block key (its check value matches) opens it; none gives 0x271F "Invalid password
// given.". A block whose check value does not match raises 0x2302 "Corrupt file - other than
// header." (wrong key or damaged block). Passwords are kept only in memory and never appear in a
// message.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/storage/nxsrBlowFishRC4.h"
#include "engine/storage/nxsrEncryptionEngine.h"
#include "engine/storage/nxsrEncryptionKeys.h"

namespace nx::storage {

inline constexpr const char* kDefaultEncryptionEngineName = "nx1xDefault";

namespace encryption_area {
inline constexpr uint32_t kSalt = 0;
inline constexpr uint32_t kSaltSize = 16;
inline constexpr uint32_t kIVl = 16;
inline constexpr uint32_t kIVr = 20;
inline constexpr uint32_t kSealedKey = 24;
inline constexpr uint32_t kBlockKeySize = 16;
inline constexpr uint32_t kCheckValue = 40;
inline constexpr uint32_t kSize = 48;
}  // namespace encryption_area

namespace encrypted_block {
inline constexpr uint32_t kReserved = 16;  // IVl, IVr, check value at the end of every block
inline constexpr uint32_t kIVlFromEnd = 16;
inline constexpr uint32_t kIVrFromEnd = 12;
inline constexpr uint32_t kCheckValueFromEnd = 8;
}  // namespace encrypted_block

class TnxBlowfishRC4EncryptionEngine : public TnxBaseEncryptionEngine {
public:
  ~TnxBlowfishRC4EncryptionEngine() override;

  // Opens the engine of an existing file (aHeader: its 48-byte area, or null for a version 1
  // file). 0, or 0x271F when neither a candidate nor the default key unseals the block key.
  TnxResult Open(const TnxUnicodeStrings& aPasswords, const uint8_t* aHeader);
  // Creates the engine of a new file and seals a new random block key into aHeader (48 bytes)
  // with the one candidate password, or the default key when there is none; several candidates
  // raise 0x2702 "More than one key specified when creating new table" (write path).
  void Create(const TnxUnicodeStrings& aPasswords, uint8_t* aHeader);

  TnxResult AuthenticatePassword(const TnxUnicodeStrings& aPasswords) override;
  void CodeBlock(const uint8_t* aBlockIn, uint8_t* aBlockOut, uint32_t aBlockLen, uint32_t aRandomizer) override;
  void DecodeBlock(uint8_t* aBlock, uint32_t aBlockLen, uint32_t aRandomizer) override;
  uint32_t beeReservedSpacePerBlock(uint32_t) const override { return encrypted_block::kReserved; }
  uint32_t beeReservedHeaderSpace() const override { return encryption_area::kSize; }
  uint32_t beeChecksumSize() const override { return 0; }

  // The key that seals the block key of a table created without a password (64 bytes).
  virtual TnxDefaultKey DefaultKey() const = 0;

  // Whether the block key was unsealed with the default key.
  bool UsesDefaultKey() const { return beeUsedKey.empty(); }

protected:
  TnxBlowfishRC4EncryptionEngine() = default;

private:
  // Unseals the block key of aHeader with aKey; true (and beeDerivedKey set) when its check
  // value matches.
  bool Unseal(const uint8_t* aHeader, const std::string& aKey);
  void Seal(uint8_t* aHeader, const std::string& aKey);
  std::string DefaultKeyText() const;
  std::unique_ptr<TnxBlowFishRC4> PopCipher();
  void PushCipher(std::unique_ptr<TnxBlowFishRC4> aCipher);

  std::string beeDerivedKey;   // the block key after unsealing
  std::string beeUsedKey;      // the password that unsealed it; empty for the default key
  std::string beeBlowfishKey;  // the key the cached cipher objects are made with
  std::mutex beeBlowfishCacheLock;
  std::vector<std::unique_ptr<TnxBlowFishRC4>> beeBlowfishCache;  // keyed objects, used as a stack
};

class TnxUserBlowfishRC4EncryptionEngine final : public TnxBlowfishRC4EncryptionEngine {
public:
  TnxDefaultKey DefaultKey() const override { return nxDefaultEncryptionKey(false); }
};

class TnxServerBlowfishRC4EncryptionEngine final : public TnxBlowfishRC4EncryptionEngine {
public:
  TnxDefaultKey DefaultKey() const override { return nxDefaultEncryptionKey(true); }
};

// Registers "nx1xDefault" -> TnxUserBlowfishRC4EncryptionEngine (user list, priority 0) and
// -> TnxServerBlowfishRC4EncryptionEngine (server list, priority 0). Registering again restores
// them.
void RegisterEncryptionEngines();

// A candidate password as the engine uses it: 8-bit text in the system ANSI code page. False when
// the code page cannot convert it.
bool nxPasswordToAnsi(const std::u16string& aPassword, std::string& aAnsi);

}  // namespace nx::storage
