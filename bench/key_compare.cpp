// Key comparison speed: one bound routine per key field, no type switch per call.
// Compares composite keys (Int32 + ShortString(20), ignore case) and reference keys.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/indexes/nxsiKeyEngine.h"

namespace {

using namespace nx::indexes;
using namespace nx::structure;

// Record layout the benchmark fills by hand: Num in bytes 0 to 3, Name from byte 4 as one length
// byte plus up to 20 characters (hence 21), null flags at byte 28. Offsets here and the writes in
// BM_CompositeCompareKey must change together.
TnxKeySetup CompositeSetup() {
  TnxKeySetup setup;
  setup.DescriptorClassName = "TnxCompKeyDescriptor";
  TnxKeyFieldSetup number;
  number.FieldName = "Num";
  number.FieldType = nxtInt32;
  number.FieldLength = 4;
  TnxKeyFieldSetup name;
  name.FieldName = "Name";
  name.FieldType = nxtShortString;
  name.FieldUnits = 20;
  name.FieldLength = 21;
  name.FieldOffset = 4;
  name.FieldNumber = 1;
  name.IsTextKeyField = true;
  name.IgnoreCase = true;
  setup.Fields = {number, name};
  setup.RecordNullFlagsOffset = 28;
  return setup;
}

void BM_CompositeCompareKey(benchmark::State& state) {
  auto engine = TnxBaseKeyEngine::CreateFor(CompositeSetup());
  // The fixed seed gives the same keys in every run, so timings stay comparable.
  std::mt19937 random(7);
  std::vector<std::vector<uint8_t>> keys(1024, std::vector<uint8_t>(engine->KeyLength()));
  for (auto& key : keys) {
    std::vector<uint8_t> record(32, 0);
    // Only eight values, so about one pair in eight ties on Num and Name has to decide.
    const int32_t n = static_cast<int32_t>(random() % 8);
    std::memcpy(record.data(), &n, 4);
    record[4] = 8;
    for (int i = 0; i < 8; ++i) record[5 + i] = static_cast<uint8_t>('a' + random() % 3);
    engine->BuildKey(record.data(), key.data(), 0, true);
  }
  size_t i = 0;
  for (auto _ : state) {
    // The two indexes never meet: their difference, 6i + 3, is odd and so no multiple of 1024. For
    // i = 1, key 1 meets key 10.
    benchmark::DoNotOptimize(engine->CompareKey(keys[i % 1024].data(), keys[(i * 7 + 3) % 1024].data()));
    ++i;
  }
}
BENCHMARK(BM_CompositeCompareKey);

void BM_RefCompareKey(benchmark::State& state) {
  TnxKeySetup setup;
  setup.DescriptorClassName = "TnxRefKeyDescriptor";
  auto engine = TnxBaseKeyEngine::CreateFor(setup);
  std::vector<std::vector<uint8_t>> keys(1024, std::vector<uint8_t>(8));
  // The key comes from the reference alone, so no record is passed. The 64-bit product keeps all
  // 1024 references distinct.
  for (size_t k = 0; k < keys.size(); ++k) engine->BuildKey(nullptr, keys[k].data(), (k * 2654435761u) << 8, true);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine->CompareKey(keys[i % 1024].data(), keys[(i * 7 + 3) % 1024].data()));
    ++i;
  }
}
BENCHMARK(BM_RefCompareKey);

}  // namespace
