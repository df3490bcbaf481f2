// Runs a fuzz entry point without libFuzzer: feeds it seeded pseudo-random inputs and mutations
// of earlier inputs, so that ordinary and sanitizer builds exercise every fuzz target under ctest.
// Usage: <target> [iterations] [file...]   (files are replayed first, then used as seeds)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) size_t NxFuzzSeed(std::vector<std::vector<uint8_t>>* seeds);

int main(int argc, char** argv) {
  long iterations = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
  std::vector<std::vector<uint8_t>> seeds;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (NxFuzzSeed) NxFuzzSeed(&seeds);
  for (const auto& s : seeds) LLVMFuzzerTestOneInput(s.data(), s.size());

  std::mt19937_64 rng(20261213);
  for (long i = 0; i < iterations; ++i) {
    std::vector<uint8_t> input;
    if (!seeds.empty() && rng() % 4 != 0) {
      input = seeds[rng() % seeds.size()];
      int edits = 1 + static_cast<int>(rng() % 8);
      for (int e = 0; e < edits && !input.empty(); ++e) {
        size_t at = rng() % input.size();
        switch (rng() % 4) {
          case 0: input[at] = static_cast<uint8_t>(rng()); break;
          case 1: input[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
          case 2: input.resize(at); break;
          default: input.insert(input.begin() + static_cast<long>(at), static_cast<uint8_t>(rng())); break;
        }
      }
    } else {
      input.resize(rng() % 4096);
      for (auto& b : input) b = static_cast<uint8_t>(rng());
    }
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  return 0;
}
