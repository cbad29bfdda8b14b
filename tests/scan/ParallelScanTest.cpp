// The walk split over threads against the single walk: the same messages at the same places in the same order,
// and the same count of unreadable sectors, whatever the number of threads, the size of the ranges and of the
// window, and wherever runs and unreadable sectors fall against the ranges' edges.
#include "engine/ParallelScan.h"
#include "tests/scan/ScanFixtures.h"

#include "volume/VolumeError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <random>
#include <stdexcept>

using namespace scantest;

namespace {

// A message as the comparison sees it: where it is, its fields, and its texts by size and digest, so that long
// runs cost little memory to compare.
struct TSeen {
    uint64_t Offset;
    uint64_t RunOffset;
    std::string From, To, Subject, Date;
    size_t FullTextSize;
    size_t FullTextHash;
    size_t BodyHash;

    TSeen(const TEmail& email, const TFoundLocation& at)
        : Offset(at.Offset), RunOffset(at.RunOffset), From(email.From), To(email.To), Subject(email.Subject),
          Date(email.Date), FullTextSize(email.FullText.size()), FullTextHash(std::hash<std::string>()(email.FullText)),
          BodyHash(std::hash<std::string>()(email.Body)) {}
    bool operator==(const TSeen&) const = default;
};

struct TWalkResult {
    std::vector<TSeen> messages;
    uint64_t unreadable = 0;
};

// Keeps what the scan delivers, and where its progress went.
class TCollectingSink final : public IScanSink {
public:
    explicit TCollectingSink(std::vector<TSeen>& result) : result_(result) {}
    bool Deliver(const TEmailView& email, const TFoundLocation& at) override {
        result_.emplace_back(TEmail(email), at);
        return true;
    }
    bool Progress(const TScanProgress& progress) override {
        positions.push_back(progress.Sector);
        return true;
    }
    std::vector<uint64_t> positions;

private:
    std::vector<TSeen>& result_;
};

// A volume read through a map, as image files are on Linux: the map shows unreadable sectors as zeros, and once
// the window reads there it tells every unreadable sector from there to the end (as a map that reads ahead may),
// so that every thread's source tells most of them. Whole windows come from the map, the last one from reads.
class TMappedTestVolume final : public TMemoryVolumeSource {
public:
    TMappedTestVolume(std::shared_ptr<const Bytes> image, std::shared_ptr<const Bytes> mapped, uint32_t sectorSize,
                      std::set<uint64_t> unreadable)
        : TMemoryVolumeSource(std::move(image), sectorSize, "mapped volume", unreadable, TFaultModel::Garbage),
          mapped_(std::move(mapped)), unreadable_(std::move(unreadable)) {}

    const uint8_t* MappedBytes() override { return mapped_->data(); }
    void ReadingAt(uint64_t offset, uint64_t) override {
        for (auto it = unreadable_.lower_bound(offset / SectorSize()); it != unreadable_.end();
             it = unreadable_.erase(it))
            pending_.push_back(*it);
    }
    void TakeUnreadableSectors(std::vector<uint64_t>& sectors) override {
        sectors.insert(sectors.end(), pending_.begin(), pending_.end());
        pending_.clear();
    }

private:
    std::shared_ptr<const Bytes> mapped_;
    std::set<uint64_t> unreadable_;
    std::vector<uint64_t> pending_;
};

std::function<std::unique_ptr<IVolumeSource>()> Opener(const std::shared_ptr<const Bytes>& image, uint32_t sectorSize,
                                                       const std::set<uint64_t>& unreadable, bool mapped = false) {
    if (!mapped)
        return [=] { return std::make_unique<TTestVolume>(image, sectorSize, unreadable); };
    auto zeroed = std::make_shared<Bytes>(*image);
    for (uint64_t sector : unreadable)
        if ((sector + 1) * sectorSize <= zeroed->size())
            std::fill_n(zeroed->begin() + sector * sectorSize, sectorSize, 0);
    std::shared_ptr<const Bytes> map = zeroed;
    return [=] { return std::make_unique<TMappedTestVolume>(image, map, sectorSize, unreadable); };
}

// A volume to walk and how: its bytes, sector size, unreadable sectors, whether it is read through a map, the
// window's half and the scan mode.
struct TVolume {
    explicit TVolume(std::shared_ptr<const Bytes> bytes, uint32_t bytesPerSector = 512)
        : image(std::move(bytes)), sectorSize(bytesPerSector) {}

    std::shared_ptr<const Bytes> image;
    uint32_t sectorSize;
    std::set<uint64_t> unreadable;
    bool mapped = false;
    uint32_t halfWindowBytes = 1 << 20;
    TScanMode mode = TScanMode::Standard;

    std::function<std::unique_ptr<IVolumeSource>()> Open() const {
        return Opener(image, sectorSize, unreadable, mapped);
    }
};

TWalkResult SingleWalk(const TVolume& volume) {
    TNullMessagePump pump;
    TScanHardDisk scanner(volume.Open()(), pump, volume.halfWindowBytes, volume.mode);
    TWalkResult result;
    TFunctionSink sink(
        [&](const TEmailView& email, const TFoundLocation& at) { result.messages.emplace_back(TEmail(email), at); });
    scanner.Scan(sink);
    result.unreadable = scanner.UnreadableSectors();
    return result;
}

TWalkResult ThreadedWalk(const TVolume& volume, unsigned threads, uint64_t rangeSectors,
                         std::vector<uint64_t>* progress = nullptr,
                         uint64_t maxKeptPerRange = TParallelScan::kMaxMessagesKeptPerRange) {
    TParallelScan scan(volume.Open(), {threads, rangeSectors, volume.halfWindowBytes, volume.mode, maxKeptPerRange});
    TWalkResult result;
    TCollectingSink sink(result.messages);
    const TScanResult end = scan.Scan(sink);
    result.unreadable = end.UnreadableSectors;
    EXPECT_EQ(end.End, TScanEnd::Complete);
    EXPECT_EQ(end.MessagesFound, result.messages.size());
    if (progress)
        *progress = sink.positions;
    return result;
}

void ExpectSameWalk(const TWalkResult& threaded, const TWalkResult& single) {
    ASSERT_EQ(threaded.messages.size(), single.messages.size());
    for (size_t k = 0; k < single.messages.size(); ++k)
        ASSERT_TRUE(threaded.messages[k] == single.messages[k])
            << "message " << k << " at " << single.messages[k].Offset << ", threaded one at "
            << threaded.messages[k].Offset;
    EXPECT_EQ(threaded.unreadable, single.unreadable);
}

} // namespace

// Every combination of threads, range size and window size over random volumes, with unreadable sectors both at
// random places and exactly at the ranges' first and last sectors.
TEST(ParallelScan, GivesWhatTheSingleWalkGivesOnRandomVolumes) {
    struct Case {
        uint32_t seed;
        uint32_t sectorSize;
        uint64_t sectors;
        TScanMode mode;
    };
    const Case volumes[] = {{11, 512, 700, TScanMode::Standard},  {12, 512, 1500, TScanMode::Standard},
                            {13, 1024, 400, TScanMode::Standard}, {14, 4096, 160, TScanMode::Standard},
                            {15, 512, 90, TScanMode::Standard},   {16, 512, 900, TScanMode::Deep},
                            {17, 2048, 300, TScanMode::Deep}};
    const unsigned threadCounts[] = {1, 2, 3, 5};
    const uint64_t rangeSizes[] = {1, 2, 3, 7, 16, 61, 256, 100000};
    for (const Case& v : volumes) {
        std::mt19937 random(v.seed);
        TVolume volume{std::make_shared<const Bytes>(RandomMailVolume(random, v.sectors, v.sectorSize)), v.sectorSize};
        volume.mode = v.mode;
        for (uint32_t halfWindowBytes : {v.sectorSize, 4 * v.sectorSize, 1u << 20}) {
            volume.halfWindowBytes = halfWindowBytes;
            for (uint64_t rangeSectors : rangeSizes) {
                volume.unreadable.clear();
                for (int k = 0; k < 6; ++k)
                    volume.unreadable.insert(1 + random() % (v.sectors - 1));
                for (uint64_t edge = 1 + rangeSectors; edge < v.sectors; edge += 3 * rangeSectors) {
                    volume.unreadable.insert(edge);     // a range's first sector
                    volume.unreadable.insert(edge - 1); // the last one of the range before
                }
                const TWalkResult single = SingleWalk(volume);
                for (unsigned threads : threadCounts) {
                    SCOPED_TRACE(testing::Message() << "seed " << v.seed << ", window " << halfWindowBytes << ", range "
                                                    << rangeSectors << " sectors, " << threads << " threads");
                    ExpectSameWalk(ThreadedWalk(volume, threads, rangeSectors), single);
                }
            }
        }
    }
}

// Sectors that a map could not read are told by each thread's source, some of them by two threads (a window that
// reaches into the next range); each counts once, as in the single walk.
TEST(ParallelScan, SectorsAMapCouldNotReadAreCountedOnce) {
    constexpr uint32_t kSector = 512;
    std::mt19937 random(21);
    TVolume volume{std::make_shared<const Bytes>(RandomMailVolume(random, 3000, kSector)), kSector};
    volume.mapped = true;
    for (int k = 0; k < 40; ++k)
        volume.unreadable.insert(1 + random() % 2999);
    for (uint64_t rangeSectors : {5u, 64u, 333u}) {
        for (uint64_t edge = 1 + rangeSectors; edge < 3000; edge += 2 * rangeSectors)
            volume.unreadable.insert({edge - 1, edge});
        for (uint32_t halfWindowBytes : {4 * kSector, 16 * kSector}) {
            volume.halfWindowBytes = halfWindowBytes;
            const TWalkResult single = SingleWalk(volume);
            ASSERT_GE(single.unreadable, 40u);
            for (unsigned threads : {2u, 3u}) {
                SCOPED_TRACE(testing::Message() << "range " << rangeSectors << ", window " << halfWindowBytes << ", "
                                                << threads << " threads");
                ExpectSameWalk(ThreadedWalk(volume, threads, rangeSectors), single);
            }
        }
    }
}

// Runs that cross many ranges, and messages that begin at sector starts inside them, on every side of each edge.
TEST(ParallelScan, RunsAcrossRangeEdgesBelongToTheRangeWhereTheyBegin) {
    const TVolume volume{std::make_shared<const Bytes>(RunsAcrossEdgesImage()), 512};
    const TWalkResult single = SingleWalk(volume);
    ASSERT_GT(single.messages.size(), 10u);
    for (uint64_t rangeSectors = 1; rangeSectors <= 40; ++rangeSectors) {
        SCOPED_TRACE(rangeSectors);
        ExpectSameWalk(ThreadedWalk(volume, 2, rangeSectors), single);
    }
}

// A run longer than the cap stops at the cap, and the walk goes on inside the printable stretch; a range that
// begins in such a stretch finds runs that reach beyond the single walk's, so the calling thread walks on from the
// single walk's entry until both walks meet.
TEST(ParallelScan, RunsCutAtTheCapAreStitchedWhereTheRangesWalksDisagree) {
    constexpr uint32_t kSector = 512;
    const TVolume volume{std::make_shared<const Bytes>(CappedRunsImage()), kSector};
    const TWalkResult single = SingleWalk(volume);
    ASSERT_GT(single.messages.size(), 100u);
    for (uint64_t rangeBytes : {uint64_t{1} << 20, uint64_t{3} << 20, uint64_t{7} << 20}) {
        SCOPED_TRACE(rangeBytes);
        ExpectSameWalk(ThreadedWalk(volume, 2, rangeBytes / kSector), single);
    }
}

// A range that finds more messages than it may keep lets them go and is walked again by the delivering thread,
// streaming: the result is still the single walk's, wherever the walk enters that range.
TEST(ParallelScan, RangesThatFindMoreThanTheyMayKeepAreWalkedAgain) {
    constexpr uint32_t kSector = 512;
    for (TScanMode mode : {TScanMode::Standard, TScanMode::Deep}) {
        std::mt19937 random(31);
        TVolume volume{std::make_shared<const Bytes>(RandomMailVolume(random, 1200, kSector)), kSector};
        volume.mode = mode;
        for (int k = 0; k < 6; ++k)
            volume.unreadable.insert(1 + random() % 1199);
        const TWalkResult single = SingleWalk(volume);
        ASSERT_GT(single.messages.size(), 20u);
        for (uint64_t maxKept : {0u, 1u, 2u, 5u})
            for (uint64_t rangeSectors : {3u, 16u, 100u}) {
                SCOPED_TRACE(testing::Message()
                             << "mode " << int(mode) << ", keep " << maxKept << ", range " << rangeSectors);
                ExpectSameWalk(ThreadedWalk(volume, 2, rangeSectors, nullptr, maxKept), single);
            }
    }
}

TEST(ParallelScan, ProgressReachesTheEndAndTinyVolumesFindNothing) {
    for (uint64_t sectors : {1u, 2u, 3u}) {
        SCOPED_TRACE(sectors);
        const TVolume volume{std::make_shared<const Bytes>(sectors * 512, 0)};
        std::vector<uint64_t> positions;
        const TWalkResult result = ThreadedWalk(volume, 2, 1, &positions);
        EXPECT_TRUE(result.messages.empty());
        EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
        if (sectors > 1) {
            ASSERT_FALSE(positions.empty());
            EXPECT_EQ(positions.back(), sectors);
        }
    }
}

// A source that cannot be opened is refused as the single walk refuses it; an error on a walking thread stops the
// scan and reaches the caller.
TEST(ParallelScan, ErrorsOnAnyThreadReachTheCaller) {
    auto missing = [] { return OpenVolumeSource("no-such-image-file.img"); };
    EXPECT_THROW(TParallelScan(missing, {2, 4, 4096}), TVolumeError);

    const auto image = std::make_shared<const Bytes>(400 * 512, 0);
    std::atomic<int> opened = 0;
    auto failsLater = [&]() -> std::unique_ptr<IVolumeSource> {
        if (++opened > 1) // the size probe opens it and the first thread reads through that; the second one fails
            throw TVolumeError("cannot open again");
        return std::make_unique<TTestVolume>(image, 512);
    };
    TParallelScan scan(failsLater, {2, 4, 4096});
    std::vector<TSeen> seen;
    TCollectingSink sink(seen);
    EXPECT_THROW(scan.Scan(sink), TVolumeError);
}
