// The byte scans of engine/ByteLanes.h in both widths, sixteen bytes (SSE2) and eight (the path of processors
// without SSE2), and through the measures that follow the chosen width, as the walks over a volume use them: runs
// measured one after another over 4 MiB of mail text with stretches of random bytes and zeros between, and the
// deep parser's search for noteworthy lines over plain text. Not part of `make bench`: run it by hand.
#include "engine/ByteLanes.h"
#include "engine/PrintableRun.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t kBytes = 4 << 20;

const char* const kWords[] = {"the", "Subject:", "of", "From", "meeting", "Date", "report", "and", "Received",
                              "a",   "schedule", "with", "to", "send", "figures", "Monday", "for", "delivery"};

std::string Words(std::mt19937& random, size_t bytes) {
    std::string text;
    while (text.size() < bytes) {
        for (size_t n = 8 + random() % 8; n > 0; --n) {
            text += kWords[random() % std::size(kWords)];
            text += ' ';
        }
        text += random() % 6 == 0 ? "\n\n" : "\r\n";
    }
    return text;
}

// Text in stretches of 1 to 8 KiB, each followed by random bytes or zeros.
const std::vector<uint8_t>& Volume() {
    static const std::vector<uint8_t> bytes = [] {
        std::mt19937 random(4);
        std::vector<uint8_t> v;
        while (v.size() < kBytes) {
            const std::string text = Words(random, 1024 + random() % 7168);
            v.insert(v.end(), text.begin(), text.end());
            const size_t gap = 512 + random() % 4096;
            const bool zeros = random() % 2 == 0;
            for (size_t k = 0; k < gap; ++k)
                v.push_back(zeros ? 0 : static_cast<uint8_t>(random()));
        }
        v.resize(kBytes);
        return v;
    }();
    return bytes;
}

const std::string& PlainText() {
    static const std::string text = [] {
        std::mt19937 random(5);
        return Words(random, kBytes);
    }();
    return text;
}

// Walks the volume from run to run: `measure` a run, then `stops` the bytes up to the next one.
template <class Measure>
void Runs(benchmark::State& state, Measure measure, size_t (*stops)(const uint8_t*, size_t)) {
    const std::vector<uint8_t>& v = Volume();
    for (auto _ : state) {
        size_t p = 0, runs = 0;
        while (p < v.size()) {
            p += measure(v.data() + p, v.size() - p);
            ++runs;
            p += stops(v.data() + p, v.size() - p);
        }
        benchmark::DoNotOptimize(runs);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * v.size()));
}

// The bytes that end a standard run, passed one at a time.
size_t PrintableStopPrefix(const uint8_t* bytes, size_t size) {
    size_t k = 0;
    while (k < size && !IsPrintableRunByte(bytes[k]))
        ++k;
    return k;
}

void NoteworthyLines(benchmark::State& state, size_t (*next)(const char*, size_t, size_t)) {
    const std::string& text = PlainText();
    for (auto _ : state) {
        size_t q = 1, lines = 0;
        while (q < text.size()) {
            q = next(text.data(), q, text.size()) + 1;
            ++lines;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

size_t ChosenPrintablePrefix(const uint8_t* bytes, size_t size) {
    return PrintablePrefix({bytes, size});
}
size_t ChosenTextPrefix(const uint8_t* bytes, size_t size) {
    return TextPrefix({bytes, size});
}
size_t ChosenTextStopPrefix(const uint8_t* bytes, size_t size) {
    return TextStopPrefix({bytes, size});
}

BENCHMARK_CAPTURE(Runs, Standard_Chosen, ChosenPrintablePrefix, PrintableStopPrefix);
BENCHMARK_CAPTURE(Runs, Standard_By16, PrintablePrefixBy16, PrintableStopPrefix);
BENCHMARK_CAPTURE(Runs, Standard_By8, PrintablePrefixBy8, PrintableStopPrefix);
BENCHMARK_CAPTURE(Runs, Deep_Chosen, ChosenTextPrefix, ChosenTextStopPrefix);
BENCHMARK_CAPTURE(Runs, Deep_By16, TextPrefixBy16, TextStopPrefixBy16);
BENCHMARK_CAPTURE(Runs, Deep_By8, TextPrefixBy8, TextStopPrefixBy8);
BENCHMARK_CAPTURE(NoteworthyLines, Lines_By16, NextNoteworthyLineBy16);
BENCHMARK_CAPTURE(NoteworthyLines, Lines_By8, NextNoteworthyLineBy8);

} // namespace

BENCHMARK_MAIN();
