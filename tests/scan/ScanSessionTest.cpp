// The scan session as a front end drives it: the same messages in volume order on one thread or several, a sink
// that says stop or cancel ends the scan there with the sectors actually walked, the volume opened once per
// reader, and a sector range walked on its own.
#include "engine/ExpansionBuffers.h"
#include "engine/ScanSession.h"
#include "tests/engine/PackedData.h"
#include "tests/scan/ScanFixtures.h"

#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <functional>
#include <thread>

using namespace scantest;

namespace {

constexpr uint32_t kSector = 512;
constexpr uint64_t kRangeSectors = (16 << 20) / kSector;
constexpr uint64_t kVolumeSectors = 40 * 2048; // the threaded walk's range

struct TSeen {
    uint64_t Offset;
    uint64_t RunOffset;
    size_t TextHash;
    bool operator==(const TSeen&) const = default;
};

TSeen Seen(const TEmailView& email, const TFoundLocation& at) {
    return {at.Offset, at.RunOffset, std::hash<std::string_view>()(email.FullText)};
}

// Keeps what it is given; refuses message number `refuse` (from 0) and cancels at the first progress point at or
// past sector `cancelAt`.
class TSink final : public IScanSink {
public:
    std::vector<TSeen> delivered;
    uint64_t refuse = UINT64_MAX;
    uint64_t cancelAt = UINT64_MAX;
    int callsAfterStop = 0;
    uint64_t lastProgress = 0;
    bool saidStop = false;

    bool Deliver(const TEmailView& email, const TFoundLocation& at) override {
        callsAfterStop += saidStop;
        if (delivered.size() == refuse) {
            saidStop = true;
            return false;
        }
        delivered.push_back(Seen(email, at));
        return true;
    }
    bool Progress(const TScanProgress& progress) override {
        callsAfterStop += saidStop;
        EXPECT_GE(progress.Sector, lastProgress);
        EXPECT_EQ(progress.MessagesFound, delivered.size());
        lastProgress = progress.Sector;
        if (progress.Sector >= cancelAt)
            saidStop = true;
        return !saidStop;
    }
};

// 40 MiB (three ranges of the threaded walk) with messages at range edges, runs that cross them and unreadable
// sectors.
struct TVolume {
    std::shared_ptr<const Bytes> bytes;
    std::set<uint64_t> unreadable{5, 7000, kRangeSectors + 1, 2 * kRangeSectors};
    std::vector<TSeen> reference; // the single walk's messages, as TScanHardDisk finds them
    uint64_t referenceUnreadable = 0;

    TVolume() {
        Bytes image = Blank(kVolumeSectors);
        std::string longRun; // a run of messages, longer than a window serves in one view, over the first range's end
        while (longRun.size() < 2500 * kSector)
            longRun += MakeMessage("long@example.org", "b@example.org", "L" + std::to_string(longRun.size()), "x");
        Put(image, (kRangeSectors - 1000) * kSector, longRun);
        uint64_t n = 0;
        for (uint64_t sector : std::initializer_list<uint64_t>{2, 3000, kRangeSectors + 1600, 2 * kRangeSectors - 1, 2 * kRangeSectors,
                                2 * kRangeSectors + 1, 2 * kRangeSectors + 7, kVolumeSectors - 3}) {
            std::string three; // back to back, one run
            for (int k = 0; k < 3; ++k, ++n)
                three += MakeMessage("a" + std::to_string(n) + "@example.org", "b@example.org",
                                     "S" + std::to_string(n), "Body " + std::to_string(n));
            Put(image, sector * kSector, three.substr(0, sector + 3 >= kVolumeSectors ? 3 * kSector - 10 : three.size()));
        }
        bytes = std::make_shared<const Bytes>(std::move(image));

        TNullMessagePump pump;
        TScanHardDisk single(std::make_unique<TTestVolume>(bytes, kSector, unreadable), pump, 1 << 20);
        TFunctionSink sink([this](const TEmailView& email, const TFoundLocation& at) {
            reference.push_back(Seen(email, at));
        });
        single.Scan(sink);
        referenceUnreadable = single.UnreadableSectors();
    }

    TScanRequest Request(unsigned threads, std::atomic<int>* opens = nullptr) const {
        TScanRequest request;
        request.Threads = threads;
        request.HalfWindowBytes = 1 << 20;
        request.OpenSource = [this, opens] {
            if (opens)
                ++*opens;
            return std::make_unique<TTestVolume>(bytes, kSector, unreadable);
        };
        return request;
    }
};

const TVolume& Volume() {
    static const TVolume volume;
    return volume;
}

} // namespace

TEST(ScanSession, EveryWalkDeliversTheSingleWalksMessagesInVolumeOrder) {
    const TVolume& volume = Volume();
    ASSERT_GT(volume.reference.size(), 100u);
    for (unsigned threads : {1u, 2u, 3u, 5u}) {
        SCOPED_TRACE(threads);
        std::atomic<int> opens = 0;
        TScanSession session(volume.Request(threads, &opens));
        TSink sink;
        const TScanResult result = session.Run(sink);
        EXPECT_EQ(sink.delivered, volume.reference);
        EXPECT_EQ(result.End, TScanEnd::Complete);
        EXPECT_EQ(result.SectorsWalked, result.SectorCount);
        EXPECT_EQ(result.SectorCount, kVolumeSectors);
        EXPECT_EQ(result.SectorSize, kSector);
        EXPECT_EQ(result.MessagesFound, volume.reference.size());
        EXPECT_EQ(result.UnreadableSectors, volume.referenceUnreadable);
        // One source per reader: the one opened to measure the volume serves the first; a range whose own walk
        // went another way than the single walk (it began inside the long run) may be walked again by one more.
        EXPECT_LE(opens, static_cast<int>(std::min(threads, 3u)) + (threads > 1 ? 1 : 0));
        if (threads > 1) { // after each range delivered
            EXPECT_EQ(sink.lastProgress, result.SectorCount);
        }
    }
}

// A sink that refuses a message stops the scan there: every message before it was delivered, nothing after, and
// the sectors walked end at the refused message's sector. One whose progress says cancel ends the scan at the next
// point where it can stop with whole runs: every run that begins before the sector reached, and nothing after.
TEST(ScanSession, EndsWhereTheSinkSaysStopOrCancel) {
    const TVolume& volume = Volume();
    const uint64_t last = volume.reference.size() - 1;
    struct Case {
        uint64_t refuse;
        uint64_t cancelAt;
    };
    for (unsigned threads : {1u, 3u})
        for (const Case& c : {Case{0, UINT64_MAX}, Case{4, UINT64_MAX}, Case{30, UINT64_MAX}, Case{last, UINT64_MAX},
                              Case{UINT64_MAX, 1}, Case{UINT64_MAX, 5000}, Case{UINT64_MAX, kRangeSectors + 10}}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, refusing message " << c.refuse
                                            << ", cancelling at " << c.cancelAt);
            TScanSession session(volume.Request(threads));
            TSink sink;
            sink.refuse = c.refuse;
            sink.cancelAt = c.cancelAt;
            const TScanResult result = session.Run(sink);
            EXPECT_EQ(sink.callsAfterStop, 0);
            EXPECT_EQ(result.MessagesFound, sink.delivered.size());
            std::vector<TSeen> expected;
            if (c.refuse != UINT64_MAX) {
                EXPECT_EQ(result.End, TScanEnd::Stopped);
                EXPECT_EQ(result.SectorsWalked, volume.reference[c.refuse].Offset / kSector);
                expected.assign(volume.reference.begin(), volume.reference.begin() + c.refuse);
            } else {
                EXPECT_EQ(result.End, TScanEnd::Cancelled);
                EXPECT_LT(result.SectorsWalked, result.SectorCount);
                for (const TSeen& seen : volume.reference)
                    if (seen.RunOffset < result.SectorsWalked * kSector)
                        expected.push_back(seen);
            }
            EXPECT_EQ(sink.delivered, expected);
        }
}

TEST(ScanSession, WalksOnlyTheSectorsAsked) {
    const TVolume& volume = Volume();
    for (unsigned threads : {1u, 2u}) {
        SCOPED_TRACE(threads);
        TScanRequest request = volume.Request(threads);
        request.FirstSector = 2999;
        request.EndSector = kRangeSectors + 2;
        TScanSession session(request);
        TSink sink;
        const TScanResult result = session.Run(sink);
        std::vector<TSeen> expected;
        for (const TSeen& seen : volume.reference)
            if (seen.RunOffset >= request.FirstSector * kSector && seen.RunOffset < request.EndSector * kSector)
                expected.push_back(seen);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(sink.delivered, expected);
        EXPECT_EQ(result.End, TScanEnd::Complete);
        EXPECT_EQ(result.SectorsWalked, request.EndSector);
    }
}

// A sink that prepares each message on the walking thread gets what it prepared back in volume order on the
// calling thread; one that only delivers gets copies there. Both get the single walk's messages.
TEST(ScanSession, PreparedMessagesAreDeliveredInVolumeOrderOnTheCallingThread) {
    const TVolume& volume = Volume();
    struct TThreadCheck : IScanSink {
        std::thread::id caller = std::this_thread::get_id();
        bool deliveredElsewhere = false;
        std::vector<TSeen> delivered;
        bool Deliver(const TEmailView& email, const TFoundLocation& at) override {
            deliveredElsewhere |= std::this_thread::get_id() != caller;
            delivered.push_back(Seen(email, at));
            return true;
        }
    };
    struct TPreparing final : TThreadCheck {
        std::atomic<int> preparedElsewhere = 0;
        std::any Prepare(const TEmailView& email, const TFoundLocation& at) override {
            preparedElsewhere += std::this_thread::get_id() != caller;
            return Seen(email, at);
        }
        bool DeliverPrepared(std::any& prepared, const TFoundLocation& at) override {
            deliveredElsewhere |= std::this_thread::get_id() != caller;
            EXPECT_EQ(std::any_cast<TSeen&>(prepared).Offset, at.Offset);
            delivered.push_back(std::any_cast<TSeen&>(prepared));
            return true;
        }
    };
    TThreadCheck copies;
    TPreparing preparing;
    for (TThreadCheck* sink : {&copies, static_cast<TThreadCheck*>(&preparing)}) {
        TScanSession session(volume.Request(3));
        session.Run(*sink);
        EXPECT_FALSE(sink->deliveredElsewhere);
        EXPECT_EQ(sink->delivered, volume.reference);
    }
    EXPECT_GT(preparing.preparedElsewhere, 0);
}

// A deep scan expands a gzip member into the shared buffers, which keep their storage while it runs and give it
// back when the session ends (a desktop program runs many scans in one process).
TEST(ScanSession, DeepScanGivesTheExpansionBuffersBackWhenItEnds) {
    const std::string message = MakeMessage("a@example.org", "b@example.org", "inside", "gzip'd");
    Bytes image = Blank(64);
    Put(image, 8 * kSector, Deflate(message, 15 + 16)); // a gzip member
    const auto bytes = std::make_shared<const Bytes>(std::move(image));

    for (unsigned threads : {1u, 2u}) {
        TScanRequest request;
        request.Mode = TScanMode::Deep;
        request.Threads = threads;
        request.OpenSource = [bytes] { return std::make_unique<TTestVolume>(bytes, kSector); };
        size_t heldDuring = 0;
        std::vector<std::string> found;
        {
            TScanSession session(request);
            TFunctionSink sink([&](const TEmailView& email, const TFoundLocation&) {
                heldDuring = TExpansionBuffers::HeldBytes();
                found.emplace_back(email.FullText);
            });
            session.Run(sink);
        }
        EXPECT_EQ(found, std::vector<std::string>{message}) << threads << " threads";
        EXPECT_GT(heldDuring, 0u) << threads << " threads";
        EXPECT_EQ(TExpansionBuffers::HeldBytes(), 0u) << threads << " threads";
    }
}
