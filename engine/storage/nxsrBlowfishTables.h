// The published initial values of the Blowfish block cipher: the 18 words of the P-array and the
// four S-boxes of 256 words each, as every Blowfish key schedule starts from them.
#pragma once

#include <array>
#include <cstdint>

namespace nx::storage {

extern const std::array<uint32_t, 18> nxBlowfishInitialP;
extern const std::array<std::array<uint32_t, 256>, 4> nxBlowfishInitialS;

}  // namespace nx::storage
