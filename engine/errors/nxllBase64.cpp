/*
 * Converts between raw bytes and Base64 text by packing three bytes into a 24-bit number and
 * splitting it into four 6-bit values, or the reverse. Both directions work group by group, and
 * only the last group may be short. Empty input gives an empty result both ways.
 */
#include "engine/errors/nxllBase64.h"

#include <cstdint>

namespace nx::errors {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int DecodeChar(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string nxBase64Encode(std::string_view aBytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((aBytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= aBytes.size(); i += 3) {
    // The uint8_t casts keep a byte such as 0xFF from being sign-extended over its neighbours
    // where char is signed.
    uint32_t v = (uint32_t(uint8_t(aBytes[i])) << 16) | (uint32_t(uint8_t(aBytes[i + 1])) << 8) |
                 uint32_t(uint8_t(aBytes[i + 2]));
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  size_t rest = aBytes.size() - i;
  if (rest > 0) {
    // The missing bytes count as zero bits: the single byte 0x4D yields the values 19 and 16,
    // hence "TQ==".
    uint32_t v = uint32_t(uint8_t(aBytes[i])) << 16;
    if (rest == 2) v |= uint32_t(uint8_t(aBytes[i + 1])) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> nxBase64Decode(std::string_view aText) {
  if (aText.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(aText.size() / 4 * 3);
  for (size_t i = 0; i < aText.size(); i += 4) {
    bool last = i + 4 == aText.size();
    int fill = 0;
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) {
      char c = aText[i + k];
      int d;
      // A "=" anywhere else falls through to DecodeChar, which rejects it.
      if (c == '=' && last && k >= 2) {
        d = 0;
        ++fill;
      } else {
        if (fill > 0) return std::nullopt;  // data after a fill character
        d = DecodeChar(c);
        if (d < 0) return std::nullopt;
      }
      v = (v << 6) | uint32_t(d);
    }
    out += char((v >> 16) & 0xFF);
    if (fill < 2) out += char((v >> 8) & 0xFF);
    if (fill < 1) out += char(v & 0xFF);
  }
  return out;
}

}  // namespace nx::errors
