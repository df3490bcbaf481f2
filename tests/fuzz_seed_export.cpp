// Linked into every libFuzzer build of a fuzz target: run with NX_FUZZ_SEEDS_OUT=DIR, the target
// writes the seeds it makes for itself (NxFuzzSeed: tables written by testkit and the like) into
// DIR, one file each ("seed-0001", ...), and ends before fuzzing. scripts/fuzz seeds each
// target's corpus this way.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern "C" __attribute__((weak)) size_t NxFuzzSeed(std::vector<std::vector<uint8_t>>* seeds);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("NX_FUZZ_SEEDS_OUT");
  if (!folder) return 0;
  std::vector<std::vector<uint8_t>> seeds;
  if (NxFuzzSeed) NxFuzzSeed(&seeds);
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/seed-%04zu", i + 1);
    std::ofstream out(std::string(folder) + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(seeds[i].data()),
              static_cast<std::streamsize>(seeds[i].size()));
    if (!out) {
      std::fprintf(stderr, "cannot write the seeds into %s\n", folder);
      std::exit(1);
    }
  }
  std::exit(0);
}
