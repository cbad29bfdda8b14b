// Stopping a walk on the user's request: where it stops, what it keeps, and what it tells the sink's progress.
#include "tests/scan/ScanFixtures.h"

#include <gtest/gtest.h>

using namespace scantest;

namespace {

constexpr uint32_t kSector = 512;

// A sink that answers "cancel" once a condition holds: at the first progress point at or past a sector, once so
// many messages are found, or when the pump (a stand-in for the user's click) sets `clicked`.
class TCancellingSink final : public TWalkSink {
public:
    uint64_t cancelAtSector = UINT64_MAX;
    uint64_t cancelAfterFound = UINT64_MAX;
    bool clicked = false;
    uint64_t lastFound = 0; // the count of finds told last
    bool cancelled = false;

    bool Progress(const TScanProgress& progress) override {
        TWalkSink::Progress(progress);
        lastFound = progress.MessagesFound;
        if (clicked || progress.Sector >= cancelAtSector || lastFound >= cancelAfterFound)
            cancelled = true;
        return !cancelled;
    }
};

// Sets `clicked` once the scan has passed `clickAfterPoints` pump points, as a click handled by the pump would.
class TClickingPump final : public IMessagePump {
public:
    TClickingPump(bool& clicked, uint64_t clickAfterPoints)
        : IMessagePump(1), clicked_(clicked), after_(clickAfterPoints) {}

protected:
    void Pass() override {
        if (Points() >= after_)
            clicked_ = true;
    }

private:
    bool& clicked_;
    uint64_t after_;
};

// A large sparse volume: one short message every 1000 sectors.
Bytes SparseImageWithMessages(uint64_t sectors, uint64_t every) {
    Bytes image(sectors * kSector, 0);
    for (uint64_t sector = 10, k = 0; sector + 4 < sectors; sector += every, ++k)
        Put(image, sector * kSector,
            MakeMessage("a@example.org", "b@example.org", "Number " + std::to_string(k), "Body."));
    return image;
}

struct TCancelledScan {
    TEmailArray found;
    std::vector<TFoundLocation> locations;
    bool cancelled = false;
    uint64_t reached = 0;
    uint64_t sectorCount = 0;
};

TCancelledScan Scan(const Bytes& image, TCancellingSink& sink, IMessagePump& pump) {
    TScanHardDisk scanner(std::make_unique<TTestVolume>(image, kSector), pump);
    const TWalkEnd end = scanner.Scan(sink);
    TCancelledScan outcome;
    outcome.found = sink.found;
    outcome.locations = sink.locations;
    outcome.cancelled = sink.cancelled;
    outcome.reached = end.Reached;
    outcome.sectorCount = scanner.SectorCount();
    return outcome;
}

} // namespace

// Whenever the request comes, the walk keeps exactly the messages of the full walk whose runs lie before the
// sector it reached, and reports that sector.
TEST(ScanCancel, TheWalkStopsAtTheNextCheckAndKeepsEveryMessageFoundBefore) {
    const Bytes image = SparseImageWithMessages(40000, 1000);
    TCountingPump pump;
    TCancellingSink never;
    const TCancelledScan whole = Scan(image, never, pump);
    ASSERT_EQ(whole.found.size(), 40u);
    EXPECT_FALSE(whole.cancelled);
    EXPECT_EQ(whole.reached, whole.sectorCount);
    EXPECT_EQ(never.lastFound, 40u) << "the progress is told every find";

    struct TCase {
        const char* name;
        uint64_t atSector;
        uint64_t afterFound;
        uint64_t expectedReached;
    };
    // Messages lie at sectors 10, 1010, 2010, ...; the walk tells its place every kProgressCadence sectors
    // between them and after each find.
    constexpr uint64_t kCadencePoint = 1 + TScanHardDisk::kProgressCadence;
    const TCase cases[] = {
        {"at a progress point between messages", 2000, UINT64_MAX, kCadencePoint},
        {"at the progress point of a find", kCadencePoint + 1, UINT64_MAX, 2010 + 1},
        {"right after the run that made the seventh find", UINT64_MAX, 7, 6 * 1000 + 10 + 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TCancellingSink sink;
        sink.cancelAtSector = c.atSector;
        sink.cancelAfterFound = c.afterFound;
        const TCancelledScan part = Scan(image, sink, pump);
        EXPECT_TRUE(part.cancelled);
        EXPECT_EQ(part.reached, c.expectedReached);
        size_t kept = 0;
        while (kept < whole.found.size() && whole.locations[kept].RunOffset < part.reached * kSector)
            ++kept;
        ASSERT_EQ(part.found.size(), kept);
        for (size_t k = 0; k < kept; ++k)
            EXPECT_TRUE(SameEmail(part.found[k], whole.found[k])) << "message " << k;
    }
}

// A click that arrives while a long run is being measured stops the walk within the run; the run is not cut into
// messages, since its last one would be cut short.
TEST(ScanCancel, ARequestDuringALongRunStopsInsideItAndKeepsNoPartOfIt) {
    Bytes image(24 * 1024 * 1024 / kSector * kSector, 0);
    const std::string early = MakeMessage("a@example.org", "b@example.org", "Early", "Kept.");
    Put(image, 2 * kSector, early);
    const uint64_t runSector = 100;
    std::string longRun = MakeMessage("c@example.org", "d@example.org", "Long", "x");
    longRun.resize(16 * 1024 * 1024, 'x');
    Put(image, runSector * kSector, longRun);

    TCancellingSink sink;
    TClickingPump pump(sink.clicked, 1024 * 1024); // about a megabyte into the long run
    const TCancelledScan part = Scan(image, sink, pump);
    EXPECT_TRUE(part.cancelled);
    EXPECT_EQ(part.reached, runSector);
    ASSERT_EQ(part.found.size(), 1u);
    EXPECT_EQ(part.found[0].FullText, early);
}
