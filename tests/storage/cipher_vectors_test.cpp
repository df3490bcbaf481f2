// The cipher of encrypted tables against known answers: RC4 and Blowfish against their published
// test vectors (Blowfish in its published form, which proves the tables and the key schedule),
// the engine's Blowfish form and the whole chaining mode against values worked out apart from
// this code, from the definition of the form and the mode.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/nxsrBlowFishRC4.h"
#include "engine/storage/nxsrBlowfish.h"
#include "engine/storage/nxsrBlowfishTables.h"
#include "engine/storage/nxsrRC4.h"

namespace nx::storage {
namespace {

std::string FromHex(const std::string& aHex) {
  std::string out;
  for (size_t i = 0; i + 1 < aHex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(aHex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string ToHex(const uint8_t* aBytes, size_t aLength) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < aLength; ++i) {
    out.push_back(kDigits[aBytes[i] >> 4]);
    out.push_back(kDigits[aBytes[i] & 15]);
  }
  return out;
}

TEST(CipherVectors, RC4PublishedVectors) {
  struct Case {
    std::string key, plain, cipherHex;
  };
  const Case cases[] = {
      {"Key", "Plaintext", "bbf316e8d940af0ad3"},
      {"Wiki", "pedia", "1021bf0420"},
      {"Secret", "Attack at dawn", "45a01f645fc35b383552544b9bf5"},
      // The 40-bit key 0x0102030405, keystream from offset 0.
      {FromHex("0102030405"), std::string(16, '\0'), "b2396305f03dc027ccc3524a0a1118a8"},
  };
  for (const Case& c : cases) {
    TnxRC4 rc4;
    rc4.SetKey(c.key);
    std::vector<uint8_t> out;
    for (char p : c.plain) out.push_back(static_cast<uint8_t>(p) ^ rc4.NextByte());
    EXPECT_EQ(ToHex(out.data(), out.size()), c.cipherHex) << c.key;
  }
}

TEST(CipherVectors, RC4KeyStreamWordsResetAndEmptyKey) {
  TnxRC4 rc4;
  rc4.SetKey("Key");
  // "Key" gives the keystream bytes eb 9f 77 81 ...: the word holds the first byte lowest.
  EXPECT_EQ(rc4.KeyStream(), 0x81779FEBu);
  // Reset with an all-zero init code re-schedules the keyed permutation: a stream of its own that
  // restarts identically on every reset.
  std::array<uint8_t, 256> init{};
  rc4.Reset(init);
  const uint32_t afterReset = rc4.KeyStream();
  rc4.KeyStream();
  rc4.Reset(init);
  EXPECT_EQ(rc4.KeyStream(), afterReset);
  EXPECT_NE(afterReset, 0x81779FEBu);
  // An empty key leaves the identity permutation: i=1, j=1, output S[2] = 2; then i=2, j=3 ...
  TnxRC4 identity;
  identity.SetKey("");
  EXPECT_EQ(identity.NextByte(), 2);
}

TEST(CipherVectors, BlowfishTablesAreTheDigitsOfPi) {
  EXPECT_EQ(nxBlowfishInitialP[0], 0x243F6A88u);
  EXPECT_EQ(nxBlowfishInitialP[17], 0x8979FB1Bu);
  EXPECT_EQ(nxBlowfishInitialS[0][0], 0xD1310BA6u);
  EXPECT_EQ(nxBlowfishInitialS[3][255], 0x3AC372E6u);
}

// Published Blowfish test vectors (key, plaintext, ciphertext as big-endian hex).
TEST(CipherVectors, BlowfishPublishedFormMatchesThePublishedVectors) {
  struct Case {
    const char* key;
    uint32_t pl, pr, cl, cr;
  };
  const Case cases[] = {
      {"0000000000000000", 0x00000000, 0x00000000, 0x4EF99745, 0x6198DD78},
      {"FFFFFFFFFFFFFFFF", 0xFFFFFFFF, 0xFFFFFFFF, 0x51866FD5, 0xB85ECB8A},
      {"3000000000000000", 0x10000000, 0x00000001, 0x7D856F9A, 0x613063F2},
      {"0123456789ABCDEF", 0x11111111, 0x11111111, 0x61F9C380, 0x2281B096},
      {"FEDCBA9876543210", 0x01234567, 0x89ABCDEF, 0x0ACEAB0F, 0xC6A0A28D},
  };
  for (const Case& c : cases) {
    TnxBlowfishBlock block(FromHex(c.key), nxbfPublished);
    uint32_t l = c.pl, r = c.pr;
    block.Encipher(l, r);
    EXPECT_EQ(l, c.cl) << c.key;
    EXPECT_EQ(r, c.cr) << c.key;
    block.Decipher(l, r);
    EXPECT_EQ(l, c.pl) << c.key;
    EXPECT_EQ(r, c.pr) << c.key;
  }
}

// The engine's form: little-endian key words and F(x) = ((S1[x0] + S2[x1]) xor S3[x2]) + S4[x3].
// The expected words were worked out by a separate implementation of that definition.
TEST(CipherVectors, BlowfishEngineFormWorkedExamples) {
  struct Case {
    std::string key;
    uint32_t pl, pr, cl, cr;
  };
  std::string longKey;
  for (int i = 1; i <= 56; ++i) longKey.push_back(static_cast<char>(i));
  const Case cases[] = {
      {std::string(8, '\0'), 0, 0, 0xCFEA387A, 0x9A786D05},
      {"abc", 0x01234567, 0x89ABCDEF, 0xF4257EE0, 0x93CCE656},
      {" ", 0, 0, 0x60BCD796, 0x469CCA94},
      {longKey, 0xFFFFFFFF, 0, 0x402765CA, 0xF01C5AA7},
  };
  for (const Case& c : cases) {
    TnxBlowfishBlock block(c.key, nxbfEngine);
    uint32_t l = c.pl, r = c.pr;
    block.Encipher(l, r);
    EXPECT_EQ(l, c.cl) << c.key.size();
    EXPECT_EQ(r, c.cr) << c.key.size();
    block.Decipher(l, r);
    EXPECT_EQ(l, c.pl);
    EXPECT_EQ(r, c.pr);
  }
  // The zero key differs from the published form only by F: the results must differ too.
  TnxBlowfishBlock published(std::string(8, '\0'), nxbfPublished);
  uint32_t l = 0, r = 0;
  published.Encipher(l, r);
  EXPECT_NE(l, 0xCFEA387Au);
}

// The chaining mode: key "Kellnote", IV (0x01020304, 0xA0B0C0D0), the message 00 01 .. 17.
TEST(CipherVectors, BlowFishRC4MessageAndCheckValue) {
  std::vector<uint8_t> message(24);
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i);
  TnxBlowFishRC4 cipher("Kellnote");
  cipher.ResetIV(0x01020304, 0xA0B0C0D0);
  std::vector<uint8_t> data = message;
  cipher.Encode(data.data(), data.size());
  uint8_t check[8];
  cipher.Final(check);
  EXPECT_EQ(ToHex(data.data(), data.size()), "9639eb9af23777e86a310a44b2603286c3eb7110aa8e8563");
  EXPECT_EQ(ToHex(check, 8), "3bc7c14bcc9a65e0");

  // Deciphering with the same IV restores the message and the same check value, twice in a row:
  // the IV reset fully restarts the RC4 part.
  for (int round = 0; round < 2; ++round) {
    std::vector<uint8_t> copy = data;
    cipher.ResetIV(0x01020304, 0xA0B0C0D0);
    cipher.Decode(copy.data(), copy.size());
    uint8_t again[8];
    cipher.Final(again);
    EXPECT_EQ(copy, message);
    EXPECT_EQ(std::memcmp(again, check, 8), 0);
  }

  // An empty key keys the block function with a single space and leaves RC4 unkeyed.
  TnxBlowFishRC4 empty("");
  EXPECT_EQ(empty.Key(), " ");
  empty.ResetIV(0, 0);
  uint8_t zero[8] = {};
  empty.Encode(zero, 8);
  empty.Final(check);
  EXPECT_EQ(ToHex(zero, 8), "fa0ee0354bfa46fd");
  EXPECT_EQ(ToHex(check, 8), "545b7da31760ad7d");
}

TEST(CipherVectors, MisuseIsRefused) {
  TnxBlowFishRC4 cipher("k");
  uint8_t data[16] = {};
  EXPECT_THROW(cipher.Decode(data, 8), std::logic_error);  // no IV reset yet
  cipher.ResetIV(1, 2);
  EXPECT_THROW(cipher.Decode(data, 12), std::logic_error);
  cipher.Decode(data, 16);
  cipher.Final(data);
  EXPECT_THROW(cipher.Encode(data, 8), std::logic_error);  // a new message needs a new reset
}

}  // namespace
}  // namespace nx::storage
