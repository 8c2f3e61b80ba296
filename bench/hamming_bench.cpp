// Cost of the teletext byte decoders on a realistic mix of input: mostly clean bytes with the
// occasional corrected error, as a weak signal delivers them.

#include "teletext/hamming.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int bufferSize = 4096;

std::vector<uint8_t> randomBytes() {
    std::mt19937 random(42);
    std::vector<uint8_t> bytes(bufferSize);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

// Reports the time of one item (byte or triplet) next to the time of a whole buffer.
void perItem(benchmark::State& state, const char* name, int items) {
    state.counters[name] = benchmark::Counter(static_cast<double>(items),
                                              benchmark::Counter::kIsIterationInvariantRate |
                                                  benchmark::Counter::kInvert);
}

void BM_Hamming84(benchmark::State& state) {
    const std::vector<uint8_t> bytes = randomBytes();
    for (auto _ : state) {
        unsigned sum = 0;
        for (uint8_t b : bytes)
            sum += hamming84(b);
        benchmark::DoNotOptimize(sum);
    }
    perItem(state, "s/byte", bufferSize);
}
BENCHMARK(BM_Hamming84);

void BM_Parity7(benchmark::State& state) {
    const std::vector<uint8_t> bytes = randomBytes();
    for (auto _ : state) {
        unsigned sum = 0;
        for (uint8_t b : bytes)
            sum += parity7(b);
        benchmark::DoNotOptimize(sum);
    }
    perItem(state, "s/byte", bufferSize);
}
BENCHMARK(BM_Parity7);

// Clean triplets: the path every good packet 26 takes (random bytes would mostly be double
// errors, which is not what a receiver sees).
void BM_Hamming2418(benchmark::State& state) {
    // Triplets of value 0 and 0x3FFFF as a data unit carries them, alternating.
    const uint8_t clean[2][3] = {{0xD1, 0x01, 0x00}, {0x2E, 0xFE, 0xFF}};
    std::vector<uint8_t> triplets(bufferSize / 3 * 3);
    for (size_t i = 0; i < triplets.size(); i += 3)
        for (int k = 0; k < 3; ++k)
            triplets[i + k] = clean[(i / 3) & 1][k];
    const int count = static_cast<int>(triplets.size() / 3);
    for (auto _ : state) {
        uint32_t sum = 0;
        for (int t = 0; t < count; ++t)
            sum += hamming2418(&triplets[t * 3]);
        benchmark::DoNotOptimize(sum);
    }
    if (hamming2418(&triplets[0]) != 0 || hamming2418(&triplets[3]) != 0x3FFFF)
        state.SkipWithError("the sample triplets are not clean");
    perItem(state, "s/triplet", count);
}
BENCHMARK(BM_Hamming2418);

} // namespace

BENCHMARK_MAIN();
