// IsMessageStart where the drive scan calls it (every sector: random data, plain text, real headers) and
// SplitMessages on a run of the largest size the scan hands over. Each has a baseline measured in the same
// run: the literal step-by-step parser of the tests, and for the splitter also a bare memchr line scan.
#include "tests/engine/CollectMessages.h"
#include "tests/engine/ReferenceParser.h"

#include "engine/EmailParser.h"
#include "tests/engine/CollectMessages.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t kSampleBytes = 1024; // two 512-byte sectors
// Passed as IsMessageStart's limit in every sample benchmark, both for the parser and for the
// reference.
constexpr uint32_t kLimit = 512;
constexpr size_t kPoolSize = 4096;     // more samples than the branch predictor can learn
constexpr size_t kRunBytes = 20 << 20; // the longest run the scan reads

// Header names and a lone "S" appear among the words, so plain text holds them in the middle of
// lines.
const char* const kWords[] = {"the",    "Subject", "of",       "From",    "meeting",  "Date", "To",
                              "report", "and",     "Received", "a",       "schedule", "with", "to",
                              "send",   "figures", "Monday",   "for",     "delivery", "team", "S",
                              "each",   "return",  "path",     "message", "is",       "ready"};

// Unlike Words in the byte-scan benchmark, words stop as soon as `bytes` is reached, but the line
// still ends with CRLF. The text may therefore run past `bytes` by one word, its space and the
// line end.
std::string Words(std::mt19937& random, size_t bytes) {
    std::string text;
    while (text.size() < bytes) {
        size_t lineLength = 8 + random() % 8; // words: lines of about 40 to 80 bytes, as mail has
        while (lineLength-- > 0 && text.size() < bytes) {
            text += kWords[random() % std::size(kWords)];
            text += ' ';
        }
        text += "\r\n";
    }
    return text;
}

// Every message starts with Return-Path and has a body of 1000 to 2999 bytes. Every fifth one (i %
// 5 == 0, so the first as well) adds a quoted message whose header lines sit inside the body.
std::string Message(std::mt19937& random, unsigned i) {
    const std::string n = std::to_string(i);
    std::string m = "Return-Path: <user" + n + "@example.org>\r\n" + "Received: from mx" + n +
                    ".example.org by mail.example.net; Mon, 1 Jan 2024 10:00:00 +0000\r\n" + "Message-ID: <" + n +
                    "@example.org>\r\n" + "From: User " + n + " <user" + n + "@example.org>\r\n" +
                    "To: someone@example.net\r\nSubject: Report number " + n +
                    "\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n" +
                    "Content-Type: text/plain; charset=us-ascii\r\n\r\n";
    m += Words(random, 1000 + random() % 2000);
    if (i % 5 == 0)
        m += "\r\n----- Original Message -----\r\nFrom: someone@example.net\r\nSent: Monday\r\n"
             "To: user@example.org\r\nSubject: Report\r\n\r\n" +
             Words(random, 500);
    return m;
}

// The pool holds 4096 samples of 1024 random bytes each, from a fixed seed.
std::vector<std::string> RandomSamples() {
    std::mt19937 random(1);
    std::vector<std::string> pool(kPoolSize, std::string(kSampleBytes, '\0'));
    for (std::string& sample : pool)
        for (char& c : sample)
            c = static_cast<char>(random());
    return pool;
}

// Samples start every 512 bytes, so neighbours overlap by half. Lines are not aligned to 512, so
// most samples begin in the middle of a line. The text is sized so that the last sample, which
// starts at 4095 × 512, still has its full 1024 bytes.
std::vector<std::string> PlainTextSamples() {
    std::mt19937 random(2);
    const std::string text = Words(random, kPoolSize * 512 + kSampleBytes);
    std::vector<std::string> pool;
    for (size_t i = 0; i < kPoolSize; ++i)
        pool.push_back(text.substr(i * 512, kSampleBytes));
    return pool;
}

// The first 1024 bytes of each message, so every sample begins with its Return-Path line.
std::vector<std::string> HeaderSamples() {
    std::mt19937 random(3);
    std::vector<std::string> pool;
    for (unsigned i = 0; i < kPoolSize; ++i)
        pool.push_back(Message(random, i).substr(0, kSampleBytes));
    return pool;
}

// Messages are added until 20 MiB are passed, and then the run is cut to exactly 20 MiB, which
// leaves the last message cut short.
std::string Run() {
    std::mt19937 random(4);
    std::string run;
    for (unsigned i = 0; run.size() < kRunBytes; ++i)
        run += Message(random, i);
    run.resize(kRunBytes);
    return run;
}

// Goes through the pool in turn, one sample per iteration. The "yes" counter is the share of calls
// whose result was true, for example 0.25 if a quarter of them were. Bytes count 1024 per call.
template <typename Test> void Samples(benchmark::State& state, const std::vector<std::string>& pool, Test test) {
    size_t i = 0;
    int64_t yes = 0;
    for (auto _ : state) {
        yes += test(pool[i]);
        i = (i + 1) % pool.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kSampleBytes));
    state.counters["yes"] = benchmark::Counter(static_cast<double>(yes) / static_cast<double>(state.iterations()));
}

// All benchmarks share one const parser, so each call goes through its const members.
const TEmailParser parser;

void BM_IsMessageStart_Random(benchmark::State& state) {
    // The static pool is built on the first call, before the timed loop. Each reference benchmark
    // builds its own copy from the same seed, so both sides see the same bytes.
    static const auto pool = RandomSamples();
    Samples(state, pool, [](const std::string& s) { return parser.IsMessageStart(s, kLimit); });
}
void BM_Reference_IsMessageStart_Random(benchmark::State& state) {
    static const auto pool = RandomSamples();
    Samples(state, pool, [](const std::string& s) { return reference::IsMessageStart(s, kLimit); });
}
void BM_IsMessageStart_PlainText(benchmark::State& state) {
    static const auto pool = PlainTextSamples();
    Samples(state, pool, [](const std::string& s) { return parser.IsMessageStart(s, kLimit); });
}
void BM_Reference_IsMessageStart_PlainText(benchmark::State& state) {
    static const auto pool = PlainTextSamples();
    Samples(state, pool, [](const std::string& s) { return reference::IsMessageStart(s, kLimit); });
}
void BM_IsMessageStart_Headers(benchmark::State& state) {
    static const auto pool = HeaderSamples();
    Samples(state, pool, [](const std::string& s) { return parser.IsMessageStart(s, kLimit); });
}
void BM_Reference_IsMessageStart_Headers(benchmark::State& state) {
    static const auto pool = HeaderSamples();
    Samples(state, pool, [](const std::string& s) { return reference::IsMessageStart(s, kLimit); });
}

void BM_SplitMessages_20MiB(benchmark::State& state) {
    static const std::string run = Run();
    TNullMessagePump pump;
    std::vector<uint64_t> starts;
    size_t records = 0;
    for (auto _ : state) {
        // Collecting builds the full array of records for each pass, so allocation is part of the
        // time, unlike the streaming benchmark below.
        const TEmailArray emails = CollectMessages(parser, run, pump, &starts);
        records = emails.size();
        benchmark::DoNotOptimize(emails.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(run.size()));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(records));
}
// As ostrevan-scan splits: each record handed on as views and read in place, nothing kept.
void BM_SplitMessagesStreaming_20MiB(benchmark::State& state) {
    static const std::string run = Run();
    TNullMessagePump pump;
    size_t records = 0;
    for (auto _ : state) {
        size_t bytes = 0;
        records = 0;
        // Adding the sizes touches each view, so the records cannot be skipped unused.
        parser.SplitMessages(run, pump, [&](const TEmailView& email, uint64_t) {
            bytes += email.FullText.size() + email.Subject.size();
            ++records;
        });
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(run.size()));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(records));
}
void BM_Reference_SplitMessages_20MiB(benchmark::State& state) {
    static const std::string run = Run();
    for (auto _ : state) {
        // Only bytes are reported here, not records, so the items rate appears only for the
        // parser's splitter.
        const TEmailArray emails = reference::SplitMessages(run);
        benchmark::DoNotOptimize(emails.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(run.size()));
}
// The floor: finding the line ends and nothing else.
void BM_LineEndScan_20MiB(benchmark::State& state) {
    static const std::string run = Run();
    for (auto _ : state) {
        size_t lines = 0;
        // Jumps from one '\r' to the next with memchr, and ++p steps past each one found. A lone
        // '\r' is not counted, and a '\r' at the very end is checked without reading past the run.
        for (const char *p = run.data(), *end = p + run.size();
             (p = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(end - p)))) != nullptr; ++p)
            lines += p + 1 < end && p[1] == '\n';
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(run.size()));
}

} // namespace

// Each benchmark is listed next to its reference, so the output shows the pairs together.
BENCHMARK(BM_IsMessageStart_Random);
BENCHMARK(BM_Reference_IsMessageStart_Random);
BENCHMARK(BM_IsMessageStart_PlainText);
BENCHMARK(BM_Reference_IsMessageStart_PlainText);
BENCHMARK(BM_IsMessageStart_Headers);
BENCHMARK(BM_Reference_IsMessageStart_Headers);
BENCHMARK(BM_SplitMessages_20MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitMessagesStreaming_20MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference_SplitMessages_20MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineEndScan_20MiB)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
