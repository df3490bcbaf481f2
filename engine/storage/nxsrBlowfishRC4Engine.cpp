/*
 * Turns a password or a built-in default key into the key that enciphers a table's blocks, then
 * enciphers or deciphers the blocks one at a time. Open recovers the random block key from the
 * header by trying the candidates, while Create makes a new one and seals it there. Either has to
 * finish before the first CodeBlock or DecodeBlock, since those borrow cached ciphers made with
 * the key it left, and a cached cipher keeps its key. The factories registered at the end give
 * callers an opened engine.
 */
#include "engine/storage/nxsrBlowfishRC4Engine.h"

#include <algorithm>
#include <cstring>

#include "engine/errors/nxllException.h"
#include "platform/codepage.h"
#include "platform/random.h"

namespace nx::storage {

namespace area = encryption_area;
using nx::errors::EnxBlowfishRC4EncryptionEngineException;

namespace {

constexpr TnxResult kInvalidPassword = 0x271F;
constexpr TnxResult kInvalidParameter = 0x2702;
constexpr TnxResult kCorruptBlock = 0x2302;

void Store32(uint8_t* aAt, uint32_t aValue) {
  for (int i = 0; i < 4; ++i) aAt[i] = static_cast<uint8_t>(aValue >> (8 * i));
}

std::string SaltedKey(const uint8_t* aHeader, const std::string& aKey) {
  // The salt is raw bytes and may hold zeros, so its length is given explicitly instead of being
  // read up to a terminator.
  return std::string(reinterpret_cast<const char*>(aHeader + area::kSalt), area::kSaltSize) + aKey;
}

}  // namespace

bool nxPasswordToAnsi(const std::u16string& aPassword, std::string& aAnsi) {
  int error = 0;
  return nx::platform::TryWideToMultiByte(nx::platform::kCpAcp, aPassword, aAnsi, error);
}

TnxBlowfishRC4EncryptionEngine::~TnxBlowfishRC4EncryptionEngine() {
  // The keys leave no copy in freed memory.
  std::fill(beeDerivedKey.begin(), beeDerivedKey.end(), '\0');
  std::fill(beeUsedKey.begin(), beeUsedKey.end(), '\0');
  std::fill(beeBlowfishKey.begin(), beeBlowfishKey.end(), '\0');
}

std::string TnxBlowfishRC4EncryptionEngine::DefaultKeyText() const {
  const TnxDefaultKey key = DefaultKey();
  return std::string(reinterpret_cast<const char*>(key.data()), key.size());
}

bool TnxBlowfishRC4EncryptionEngine::Unseal(const uint8_t* aHeader, const std::string& aKey) {
  TnxBlowFishRC4 cipher(SaltedKey(aHeader, aKey));
  cipher.ResetIV(LoadU32(aHeader + area::kIVl), LoadU32(aHeader + area::kIVr));
  uint8_t blockKey[area::kBlockKeySize];
  // Decoding works in place, so it runs on a copy: the header stays as it is for the next
  // candidate. beeDerivedKey changes only after the check value has matched.
  std::memcpy(blockKey, aHeader + area::kSealedKey, sizeof blockKey);
  cipher.Decode(blockKey, sizeof blockKey);
  uint8_t check[kCheckValueSize];
  cipher.Final(check);
  if (std::memcmp(check, aHeader + area::kCheckValue, sizeof check) != 0) return false;
  beeDerivedKey.assign(reinterpret_cast<const char*>(blockKey), sizeof blockKey);
  return true;
}

void TnxBlowfishRC4EncryptionEngine::Seal(uint8_t* aHeader, const std::string& aKey) {
  // The salt has to be in the header before SaltedKey reads it, and beeDerivedKey must already
  // hold 16 bytes.
  nx::platform::RandomBytes(aHeader + area::kSalt, area::kSaltSize);
  TnxBlowFishRC4 cipher(SaltedKey(aHeader, aKey));
  uint32_t ivl = 0, ivr = 0;
  cipher.RandomIV(ivl, ivr);
  Store32(aHeader + area::kIVl, ivl);
  Store32(aHeader + area::kIVr, ivr);
  uint8_t* sealed = aHeader + area::kSealedKey;
  std::memcpy(sealed, beeDerivedKey.data(), area::kBlockKeySize);
  cipher.Encode(sealed, area::kBlockKeySize);
  cipher.Final(aHeader + area::kCheckValue);
}

TnxResult TnxBlowfishRC4EncryptionEngine::Open(const TnxUnicodeStrings& aPasswords, const uint8_t* aHeader) {
  if (!aHeader) {
    // A version 1 file: no sealed key, the default key enciphers the blocks.
    beeBlowfishKey = DefaultKeyText();
    return 0;
  }
  bool unsealed = false;
  for (const std::u16string& candidate : aPasswords) {
    std::string ansi;
    // A candidate the code page cannot express is skipped, not treated as an error.
    if (!nxPasswordToAnsi(candidate, ansi)) continue;
    if (Unseal(aHeader, ansi)) {
      beeUsedKey = ansi;
      unsealed = true;
      break;
    }
  }
  // When the default key fits, beeUsedKey stays empty, which UsesDefaultKey and
  // AuthenticatePassword rely on.
  if (!unsealed && !Unseal(aHeader, DefaultKeyText())) return kInvalidPassword;
  beeBlowfishKey = beeDerivedKey;
  return 0;
}

void TnxBlowfishRC4EncryptionEngine::Create(const TnxUnicodeStrings& aPasswords, uint8_t* aHeader) {
  // Refused before the header or any key is touched.
  if (aPasswords.size() > 1)
    throw EnxBlowfishRC4EncryptionEngineException(kInvalidParameter,
                                                  "More than one key specified when creating new table");
  std::string key;
  if (aPasswords.empty()) {
    key = DefaultKeyText();
  } else if (!nxPasswordToAnsi(aPasswords.front(), key)) {
    throw EnxBlowfishRC4EncryptionEngineException(kInvalidPassword);
  } else {
    beeUsedKey = key;
  }
  beeDerivedKey.resize(area::kBlockKeySize);
  nx::platform::RandomBytes(beeDerivedKey.data(), beeDerivedKey.size());
  Seal(aHeader, key);
  beeBlowfishKey = beeDerivedKey;
}

TnxResult TnxBlowfishRC4EncryptionEngine::AuthenticatePassword(const TnxUnicodeStrings& aPasswords) {
  // A file opened without a password accepts whatever list is given, even an empty one.
  if (beeUsedKey.empty()) return 0;
  for (const std::u16string& candidate : aPasswords) {
    std::string ansi;
    if (nxPasswordToAnsi(candidate, ansi) && ansi == beeUsedKey) return 0;
  }
  return kInvalidPassword;
}

std::unique_ptr<TnxBlowFishRC4> TnxBlowfishRC4EncryptionEngine::PopCipher() {
  {
    // The cache grows to the number of ciphers in use at the same time. If coding throws, the
    // borrowed one is destroyed rather than returned half used.
    std::lock_guard guard(beeBlowfishCacheLock);
    if (!beeBlowfishCache.empty()) {
      std::unique_ptr<TnxBlowFishRC4> cipher = std::move(beeBlowfishCache.back());
      beeBlowfishCache.pop_back();
      return cipher;
    }
  }
  // Keying is the expensive part; it happens outside the lock.
  return std::make_unique<TnxBlowFishRC4>(beeBlowfishKey);
}

void TnxBlowfishRC4EncryptionEngine::PushCipher(std::unique_ptr<TnxBlowFishRC4> aCipher) {
  std::lock_guard guard(beeBlowfishCacheLock);
  beeBlowfishCache.push_back(std::move(aCipher));
}

void TnxBlowfishRC4EncryptionEngine::DecodeBlock(uint8_t* aBlock, uint32_t aBlockLen, uint32_t) {
  // Of a 4096-byte block the message is the first 4080 bytes, with IVl at 4080, IVr at 4084 and
  // the check value at 4088. The first test keeps the subtraction below from wrapping around zero.
  if (aBlockLen < encrypted_block::kReserved || aBlockLen % kCipherBlockLength != 0)
    throw EnxBlowfishRC4EncryptionEngineException(kCorruptBlock, "Corrupt file - other than header.");
  const uint32_t message = aBlockLen - encrypted_block::kReserved;
  std::unique_ptr<TnxBlowFishRC4> cipher = PopCipher();
  cipher->ResetIV(LoadU32(aBlock + aBlockLen - encrypted_block::kIVlFromEnd),
                  LoadU32(aBlock + aBlockLen - encrypted_block::kIVrFromEnd));
  cipher->Decode(aBlock, message);
  uint8_t check[kCheckValueSize];
  cipher->Final(check);
  // Given back before the comparison, so a damaged block does not cost a keyed cipher. On a
  // mismatch aBlock already holds the decoded bytes and must not be used.
  PushCipher(std::move(cipher));
  if (std::memcmp(check, aBlock + aBlockLen - encrypted_block::kCheckValueFromEnd, sizeof check) != 0)
    throw EnxBlowfishRC4EncryptionEngineException(kCorruptBlock, "Corrupt file - other than header.");
}

void TnxBlowfishRC4EncryptionEngine::CodeBlock(const uint8_t* aBlockIn, uint8_t* aBlockOut, uint32_t aBlockLen,
                                               uint32_t) {
  if (aBlockLen < encrypted_block::kReserved || aBlockLen % kCipherBlockLength != 0)
    throw EnxBlowfishRC4EncryptionEngineException(kInvalidParameter);
  const uint32_t message = aBlockLen - encrypted_block::kReserved;
  // Encoding works in place on the output; memmove also copes with buffers that overlap.
  if (aBlockOut != aBlockIn) std::memmove(aBlockOut, aBlockIn, aBlockLen);
  std::unique_ptr<TnxBlowFishRC4> cipher = PopCipher();
  uint32_t ivl = 0, ivr = 0;
  cipher->RandomIV(ivl, ivr);
  cipher->Encode(aBlockOut, message);
  Store32(aBlockOut + aBlockLen - encrypted_block::kIVlFromEnd, ivl);
  Store32(aBlockOut + aBlockLen - encrypted_block::kIVrFromEnd, ivr);
  // The check value is taken after Encode has run over the whole message; the trailer itself is
  // not part of it.
  cipher->Final(aBlockOut + aBlockLen - encrypted_block::kCheckValueFromEnd);
  PushCipher(std::move(cipher));
}

namespace {

template <class TEngine>
TnxEncryptionEngineFactory FactoryOf() {
  return [](const TnxUnicodeStrings& aPasswords, const uint8_t* aHeader, uint32_t aHeaderSize, bool aCreating,
            std::unique_ptr<TnxBaseEncryptionEngine>& aEngine) -> TnxResult {
    // Creating goes through Create with a writable area; the registry opens existing files.
    if (aCreating) return kInvalidParameter;
    // An area too small to hold a sealed key cannot be unsealed by any password.
    if (aHeader && aHeaderSize < encryption_area::kSize) return kInvalidPassword;
    // aEngine is set only after Open succeeds, so a failed attempt leaves the caller's pointer
    // unchanged. A null header goes on to Open as a version 1 file.
    auto engine = std::make_unique<TEngine>();
    if (const TnxResult result = engine->Open(aPasswords, aHeader)) return result;
    aEngine = std::move(engine);
    return 0;
  };
}

}  // namespace

void RegisterEncryptionEngines() {
  RegisterEncryptionEngine(kDefaultEncryptionEngineName, false, 0, FactoryOf<TnxUserBlowfishRC4EncryptionEngine>());
  RegisterEncryptionEngine(kDefaultEncryptionEngineName, true, 0, FactoryOf<TnxServerBlowfishRC4EncryptionEngine>());
}

}  // namespace nx::storage
