// A scan split into parts, each walked on its own over a volume in memory and written to its file, then merged:
// the merge's output is byte for byte the single scan's (JSON Lines and the table, with --keyword and --unique),
// and the parts' unreadable sectors add up to the single walk's count, wherever runs and unreadable sectors fall
// against the parts' edges, in either mode, for any number of parts (more parts than sectors too), each part
// walked on one thread or several.
#include "cli/MessageOutput.h"
#include "cli/Options.h"
#include "cli/PartFile.h"
#include "cli/PartMerge.h"
#include "cli/VolumeReader.h"
#include "engine/PartWalk.h"
#include "tests/scan/ScanFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

using namespace scantest;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kHalfWindow = 4096;

struct TVolume {
    explicit TVolume(std::shared_ptr<const Bytes> bytes, uint32_t bytesPerSector = 512)
        : image(std::move(bytes)), sectorSize(bytesPerSector) {}

    std::shared_ptr<const Bytes> image;
    uint32_t sectorSize;
    std::set<uint64_t> unreadable;
    TScanMode mode = TScanMode::Standard;

    std::unique_ptr<IVolumeSource> Open() const {
        return std::make_unique<TTestVolume>(image, sectorSize, unreadable);
    }
    // A part's walk over the volume, on `threads`.
    TPartWalk Part(uint64_t part, uint64_t parts, unsigned threads = 1) const {
        TScanRequest request;
        request.OpenSource = [this] { return Open(); };
        request.Mode = mode;
        request.Threads = threads;
        request.HalfWindowBytes = kHalfWindow;
        return TPartWalk(request, part, parts);
    }
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class PartMerge : public testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("ostrevan-parts-" + std::to_string(std::random_device()()) + "-" +
                   testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    TOptions OptionsFor(const TVolume& volume) const {
        TOptions options;
        options.Source = "memory volume";
        options.Deep = volume.mode == TScanMode::Deep;
        return options;
    }

    // The single scan's output as ostrevan-scan writes it, and its count of unreadable sectors.
    std::pair<std::string, uint64_t> Single(const TVolume& volume, const TOptions& options) {
        const fs::path path = folder_ / "single";
        std::FILE* out = std::fopen(path.string().c_str(), "wb");
        TMessageOutput output(options, out, nullptr, nullptr);
        const std::string heading = output.Heading();
        std::fputs(heading.c_str(), out);
        TNullMessagePump pump;
        TScanHardDisk scanner(volume.Open(), pump, kHalfWindow, volume.mode);
        TFunctionSink sink([&output](const TEmailView& email, const TFoundLocation& at) {
            output.Write(output.PrepareMessage(email, at));
        });
        scanner.Scan(sink);
        std::fclose(out);
        return {ReadFile(path), scanner.UnreadableSectors()};
    }

    // Every part's file, the parts walked in a random order.
    std::vector<std::string> WriteParts(const TVolume& volume, const TOptions& options, uint64_t parts,
                                        std::mt19937& random) {
        std::vector<uint64_t> order(parts);
        for (uint64_t k = 0; k < parts; ++k)
            order[k] = k + 1;
        std::shuffle(order.begin(), order.end(), random);
        std::vector<std::string> files;
        for (uint64_t part : order) {
            TOptions partOptions = options;
            partOptions.Part = part;
            partOptions.Parts = parts;
            const fs::path path = folder_ / ("part." + std::to_string(part));
            std::FILE* out = std::fopen(path.string().c_str(), "wb");
            TPartWalk walk = volume.Part(part, parts, threads_);
            WritePartFile(walk, partOptions, VolumeFingerprint(*volume.Open()), out);
            std::fclose(out);
            files.push_back(path.string());
        }
        return files;
    }

    // The merge's output and the unreadable sectors of its summary.
    std::pair<std::string, uint64_t> Merged(const std::vector<std::string>& files, const TOptions& options) {
        TPartMerge merge;
        EXPECT_TRUE(merge.Check(files)) << merge.Error();
        const fs::path path = folder_ / "merged";
        std::FILE* out = std::fopen(path.string().c_str(), "wb");
        TMessageOutput output(options, out, nullptr, nullptr);
        const std::string heading = output.Heading();
        std::fputs(heading.c_str(), out);
        EXPECT_TRUE(merge.Merge(output, options.Json)) << merge.Error();
        std::fclose(out);
        return {ReadFile(path), merge.Summary().Unreadable};
    }

    // Splits the volume into each number of parts and checks every output form against the single scan's.
    void ExpectSameAsSingle(const TVolume& volume, std::initializer_list<uint64_t> partCounts, uint32_t seed) {
        std::mt19937 random(seed);
        TOptions json = OptionsFor(volume);
        json.Json = true;
        TOptions table = OptionsFor(volume);
        table.Unique = true;
        table.HasKeyword = true;
        table.Keyword = "b";
        const auto [singleJson, unreadable] = Single(volume, json);
        const std::string singleTable = Single(volume, table).first;
        ASSERT_GT(std::count(singleJson.begin(), singleJson.end(), '\n'), 5);
        for (uint64_t parts : partCounts) {
            SCOPED_TRACE(testing::Message() << parts << " parts");
            const std::vector<std::string> jsonFiles = WriteParts(volume, json, parts, random);
            const auto [mergedJson, mergedUnreadable] = Merged(jsonFiles, json);
            EXPECT_TRUE(mergedJson == singleJson) << "the merged JSON Lines differ from the single scan's";
            EXPECT_EQ(mergedUnreadable, unreadable);
            const std::vector<std::string> tableFiles = WriteParts(volume, table, parts, random);
            EXPECT_TRUE(Merged(tableFiles, table).first == singleTable)
                << "the merged table (--keyword, --unique) differs from the single scan's";
        }
    }

    fs::path folder_;
    unsigned threads_ = 1; // threads that walk each part's range
};

} // namespace

// Random volumes of mail in both modes and several sector sizes, with unreadable sectors at random places and at
// the first and last sector of every part.
TEST_F(PartMerge, GivesTheSingleScansOutputOnRandomVolumes) {
    struct Case {
        uint32_t seed;
        uint32_t sectorSize;
        uint64_t sectors;
        TScanMode mode;
    };
    const Case cases[] = {{41, 512, 900, TScanMode::Standard},
                          {42, 1024, 300, TScanMode::Standard},
                          {43, 512, 800, TScanMode::Deep},
                          {44, 2048, 250, TScanMode::Deep}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed);
        std::mt19937 random(c.seed);
        Bytes bytes = RandomMailVolume(random, c.sectors, c.sectorSize);
        // Sector 0 holds a message: the deep scan's first part examines it, the standard scan's parts do not.
        Put(bytes, 0, MakeMessage("zero@example.org", "t@example.org", "S", "b") + std::string(1, '\0'));
        TVolume volume{std::make_shared<const Bytes>(std::move(bytes)), c.sectorSize};
        volume.mode = c.mode;
        for (int k = 0; k < 6; ++k)
            volume.unreadable.insert(1 + random() % (c.sectors - 1));
        for (uint64_t parts : {7u, 64u}) // the first and last sector of each part
            for (uint64_t part = 1; part <= parts; ++part) {
                const TPartRange range = PartRangeOf(c.sectors, part, parts, c.mode);
                volume.unreadable.insert({range.First, range.End - 1});
            }
        threads_ = 1;
        ExpectSameAsSingle(volume, {1, 2, 3, 7, 64, c.sectors + 5}, c.seed);
        threads_ = 3; // each part's range walked in ranges of its own on several threads
        ExpectSameAsSingle(volume, {2, 7}, c.seed + 100);
    }
}

// One run crossing many parts, with messages at sector starts inside it (where a part's walk may begin), and a
// run that ends exactly at a sector's end: each part's messages are those of runs that begin in it.
TEST_F(PartMerge, RunsAcrossPartEdgesBelongToThePartWhereTheyBegin) {
    const auto image = std::make_shared<const Bytes>(RunsAcrossEdgesImage());
    for (TScanMode mode : {TScanMode::Standard, TScanMode::Deep}) {
        TVolume volume{image, 512};
        volume.mode = mode;
        ExpectSameAsSingle(volume, {2, 3, 5, 7, 13, 40, 64, 199}, 7);
    }
}

// Runs cut at the cap leave a printable stretch in which a part's walk and the single walk disagree for a while:
// the part walks on past its end until its walk meets the next part's.
TEST_F(PartMerge, RunsCutAtTheCapAreJoinedWhereThePartsWalksMeet) {
    ExpectSameAsSingle(TVolume(std::make_shared<const Bytes>(CappedRunsImage()), 512), {3, 7}, 9);
}

// What does not make one scan is refused, naming the file: a part missing, a part twice, a part of another scan,
// a part that did not finish.
TEST_F(PartMerge, RefusesPartsThatDoNotMakeOneScan) {
    std::mt19937 random(5);
    TVolume volume{std::make_shared<const Bytes>(RandomMailVolume(random, 300, 512))};
    TOptions options = OptionsFor(volume);
    std::vector<std::string> files = WriteParts(volume, options, 4, random);
    std::sort(files.begin(), files.end());
    auto expectRefused = [](const std::vector<std::string>& given, const std::string& said) {
        TPartMerge merge;
        EXPECT_FALSE(merge.Check(given));
        EXPECT_NE(merge.Error().find(said), std::string::npos) << merge.Error();
    };
    expectRefused({files[0], files[1], files[3]}, "missing: the one numbered 3");
    expectRefused({files[0], files[1], files[2], files[3], files[2]}, files[2] + ": the part numbered 3 of 4 is given twice");
    TOptions deep = options;
    deep.Deep = true;
    const std::string foreign = (folder_ / "deep.1").string();
    {
        deep.Part = 1;
        deep.Parts = 4;
        std::FILE* out = std::fopen(foreign.c_str(), "wb");
        TVolume deepVolume = volume;
        deepVolume.mode = TScanMode::Deep;
        TPartWalk walk = deepVolume.Part(1, 4);
        WritePartFile(walk, deep, VolumeFingerprint(*volume.Open()), out);
        std::fclose(out);
    }
    expectRefused({files[1], files[2], files[3], foreign}, foreign + ": the part numbered 1 of 4 belongs to another scan");
    Bytes changed = *volume.image; // the same size and options, other bytes
    changed.back() ^= 1;
    const std::string otherVolume = (folder_ / "other.4").string();
    {
        options.Part = 4;
        options.Parts = 4;
        std::FILE* out = std::fopen(otherVolume.c_str(), "wb");
        const TVolume changedVolume(std::make_shared<const Bytes>(changed));
        TPartWalk walk = changedVolume.Part(4, 4);
        WritePartFile(walk, options, VolumeFingerprint(*changedVolume.Open()), out);
        std::fclose(out);
    }
    expectRefused({files[0], files[1], files[2], otherVolume}, otherVolume + ": the part numbered 4 of 4 belongs to another volume");
    const std::string cut = (folder_ / "cut.2").string();
    const std::string whole = ReadFile(files[1]);
    std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() - 10);
    expectRefused({files[0], cut, files[2], files[3]}, cut + ": the part numbered 2 of 4 is incomplete");
    const std::string stranger = (folder_ / "stranger").string();
    std::ofstream(stranger, std::ios::binary) << "{\"index\":0}\n";
    expectRefused({stranger}, stranger + ": not a part");
}
