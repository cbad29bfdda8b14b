// The deep scan end to end over volumes built in memory: the mail that the sector-start rule misses is found
// where it lies, byte for byte, whatever the window size, and noise gives nothing.
#include "engine/ParallelScan.h"
#include "tests/engine/BtrfsVolume.h"
#include "tests/engine/NtfsRecordFixture.h"
#include "tests/engine/PackedData.h"
#include "tests/scan/ScanFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace scantest;

namespace {

constexpr uint32_t kSector = 512;

struct TFound {
    uint64_t offset;
    std::string text;
};

TScanOutcome DeepScan(const Bytes& image, uint32_t halfWindowBytes = TScanHardDisk::kHalfWindowBytes,
                      uint32_t sectorSize = kSector) {
    return RunScan(image, sectorSize, halfWindowBytes, {}, TScanMode::Deep);
}

std::string LfMessage(const std::string& from, const std::string& subject, const std::string& body) {
    return "Return-Path: <" + from + ">\nReceived: from mx.example.org by mail.example.net\nFrom: " + from +
           "\nTo: team@example.net\nSubject: " + subject + "\nMessage-ID: <" + subject + "@example.org>\n\n" + body;
}

std::string Noise(std::mt19937& random, size_t size) {
    std::string noise(size, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    return noise;
}

} // namespace

TEST(DeepScan, FindsTheMailThatTheSectorStartRuleMisses) {
    const std::string lf = LfMessage("a@example.org", "lf", "Line ends are LF only.\n");
    const std::string longHeader = "DKIM-Signature: v=1; b=" + std::string(3000, 'S') + "\r\n" +
                                   "From: b@example.org\r\nTo: c@example.org\r\nSubject: long\r\n\r\nbody\r\n";
    const std::string eightBit = "From: d@example.org\nTo: e@example.org\nSubject: Caf\xC3\xA9\n\n\xE9t\xE9 \x1B$B\n";
    const std::string noFinalLineEnd = LfMessage("f@example.org", "tail", "no line end at the end");
    const std::string member1 = LfMessage("g@example.org", "m1", "first\n>From here\n");
    const std::string member2 = LfMessage("h@example.org", "m2", "second\n");
    const std::string mbox = "From g@example.org Thu Dec 10 13:45:00 2026\n" + member1 +
                             "\nFrom h@example.org Thu Dec 10 13:46:00 2026\n" + member2 + "\n";
    struct {
        const char* what;
        std::string bytes; // written at `offset`, followed by a NUL
        uint64_t offset;
        std::vector<TFound> expected; // offsets relative to `offset`
    } cases[] = {
        {"LF line ends", lf, 3 * kSector, {{0, lf}}},
        {"a header block longer than two sectors", longHeader, 3 * kSector, {{0, longHeader}}},
        {"8-bit text and ESC in the run", eightBit, 3 * kSector, {{0, eightBit}}},
        {"the final line without a line end", noFinalLineEnd, 3 * kSector, {{0, noFinalLineEnd}}},
        {"inside a sector, after binary bytes", lf, 3 * kSector + 200, {{0, lf}}},
        {"mbox members, the first inside a sector",
         mbox,
         3 * kSector + 17,
         {{44, member1}, {44 + member1.size() + 1 + 44, member2}}},
    };
    for (const auto& c : cases) {
        std::mt19937 random(5);
        Bytes image = Blank(16 * 1024 / kSector + 24);
        const std::string noise = Noise(random, image.size());
        for (size_t k = 0; k < image.size(); ++k)
            image[k] = static_cast<uint8_t>(noise[k] | 0x80); // 8-bit noise that a deep run holds
        image[c.offset - 1] = 0;
        Put(image, c.offset, c.bytes + std::string(1, '\0'));
        const TScanOutcome outcome = DeepScan(image);
        ASSERT_EQ(outcome.found.size(), c.expected.size()) << c.what;
        for (size_t k = 0; k < c.expected.size(); ++k) {
            EXPECT_EQ(outcome.locations[k].Offset, c.offset + c.expected[k].offset) << c.what;
            EXPECT_EQ(outcome.found[k].FullText, c.expected[k].text) << c.what;
        }
        // The standard scan finds none of them.
        EXPECT_TRUE(RunScan(image, kSector, TScanHardDisk::kHalfWindowBytes).found.empty()) << c.what;
    }
}

// A run that begins inside one sector and ends inside a later one: the walk looks at the runs that begin after it
// in that later sector too, and goes on after it.
TEST(DeepScan, TheRunsAfterARunsEndInTheSameSectorAreSearchedToo) {
    Bytes image = Blank(40);
    const std::string first = LfMessage("a@example.org", "first", std::string(700, 'x') + "\n");
    const std::string second = LfMessage("b@example.org", "second", "y\n");
    const std::string third = LfMessage("c@example.org", "third", "z\n");
    const uint64_t firstAt = 4 * kSector + 100;
    const uint64_t secondAt = firstAt + first.size() + 3;
    Put(image, firstAt, first);
    Put(image, secondAt, second);
    Put(image, 20 * kSector, third);
    const TScanOutcome outcome = DeepScan(image);
    ASSERT_EQ(outcome.found.size(), 3u);
    EXPECT_EQ(outcome.locations[0].Offset, firstAt);
    EXPECT_EQ(outcome.locations[1].Offset, secondAt);
    EXPECT_EQ(outcome.locations[1].RunOffset, secondAt);
    EXPECT_EQ(outcome.found[1].FullText, second);
    EXPECT_EQ(outcome.locations[2].Offset, 20 * kSector);
}

TEST(DeepScan, NoiseAndPlainTextGiveNothing) {
    std::mt19937 random(11);
    Bytes image = Blank(4000);
    for (size_t k = 0; k < image.size(); k += kSector) {
        const int kind = static_cast<int>(random() % 3);
        for (size_t j = 0; j < kSector; ++j)
            image[k + j] = kind == 0   ? static_cast<uint8_t>(random())
                           : kind == 1 ? static_cast<uint8_t>("Subject to change: see the notes.\n\n"[j % 36])
                                       : 0;
    }
    EXPECT_TRUE(DeepScan(image).found.empty());
}

// Same answer for every window size, with messages across window edges, in runs longer than a window, inside
// sectors and at their starts; and for other sector sizes.
TEST(DeepScan, ResultsDoNotDependOnTheWindowSize) {
    for (uint32_t sectorSize : {512u, 4096u}) {
        SCOPED_TRACE(sectorSize);
        std::mt19937 random(sectorSize);
        Bytes image(900 * uint64_t(sectorSize));
        const std::string noise = Noise(random, image.size());
        std::copy(noise.begin(), noise.end(), image.begin());
        for (int k = 0; k < 90; ++k) {
            const uint64_t at = random() % (image.size() - 8000);
            std::string piece = LfMessage(std::to_string(k) + "@example.org", std::to_string(k) + "s",
                                          std::string(random() % 5000, 'b') + "\n");
            if (k % 3 == 0)
                piece = "\nFrom x Thu Dec 10 13:45:00 2026\n" + piece + "\n\n" + piece;
            Put(image, at, std::string(1, '\0') + piece + std::string(1, '\0'));
        }
        const TScanOutcome reference = DeepScan(image, TScanHardDisk::kHalfWindowBytes, sectorSize);
        ASSERT_GT(reference.found.size(), 40u);
        for (uint32_t halfWindowBytes : {sectorSize, 2 * sectorSize, 4 * sectorSize, 64u * 1024}) {
            SCOPED_TRACE(halfWindowBytes);
            const TScanOutcome outcome = DeepScan(image, halfWindowBytes, sectorSize);
            ASSERT_EQ(outcome.found.size(), reference.found.size());
            for (size_t k = 0; k < outcome.found.size(); ++k)
                EXPECT_TRUE(SameEmail(outcome.found[k], reference.found[k])) << k;
            EXPECT_TRUE(SameLocations(outcome.locations, reference.locations));
            EXPECT_EQ(outcome.pumpPoints, reference.pumpPoints);
        }
    }
}

namespace {

// Keeps what the scan delivers.
class TKeptSink final : public IScanSink {
public:
    explicit TKeptSink(std::vector<TFound>& result) : result_(result) {}
    bool Deliver(const TEmailView& email, const TFoundLocation& at) override {
        result_.push_back({at.Offset, std::string(email.FullText)});
        return true;
    }

private:
    std::vector<TFound>& result_;
};

} // namespace

// The walk split over threads is generic over the rules: in the deep scan too it gives the single walk's messages,
// with runs that cross the ranges' edges (long LF messages, mbox files, runs that begin inside sectors).
TEST(DeepScan, TheThreadedWalkGivesWhatTheSingleWalkGives) {
    std::mt19937 random(23);
    auto image = std::make_shared<Bytes>(Blank(3000));
    const std::string noise = Noise(random, image->size());
    for (size_t k = 0; k < image->size(); ++k)
        (*image)[k] = random() % 3 == 0 ? static_cast<uint8_t>(noise[k]) : 0;
    for (int k = 0; k < 150; ++k) {
        std::string piece = LfMessage(std::to_string(k) + "@example.org", std::to_string(k) + "t",
                                      std::string(random() % 3000, 'b') + "\n");
        if (k % 4 == 0)
            piece = "From x Thu Dec 10 13:45:00 2026\n" + piece + "\nFrom y Thu Dec 10 13:46:00 2026\n" + piece + "\n";
        const uint64_t at = (1 + random() % 2990) * kSector + (k % 3 == 0 ? random() % kSector : 0);
        if (at + piece.size() + 2 <= image->size())
            Put(*image, at, std::string(1, '\0') + piece + std::string(1, '\0'));
    }
    // The deep scan examines sector 0 too: an image that is not a volume may begin with a message.
    const std::string first = LfMessage("first@example.org", "first", "at the image's first byte\n");
    Put(*image, 0, first + std::string(1, '\0'));
    const TScanOutcome single = DeepScan(*image);
    ASSERT_GT(single.found.size(), 100u);
    EXPECT_EQ(single.locations[0].Offset, 0u);
    EXPECT_EQ(single.found[0].FullText, first);
    for (unsigned threads : {2u, 3u}) {
        for (uint64_t rangeSectors : {7u, 64u, 300u}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, ranges of " << rangeSectors);
            TParallelScan scan([&] { return std::make_unique<TTestVolume>(*image, kSector); },
                               {threads, rangeSectors, 4096, TScanMode::Deep});
            std::vector<TFound> found;
            TKeptSink sink(found);
            scan.Scan(sink);
            ASSERT_EQ(found.size(), single.found.size());
            for (size_t k = 0; k < found.size(); ++k) {
                EXPECT_EQ(found[k].offset, single.locations[k].Offset) << k;
                EXPECT_EQ(found[k].text, single.found[k].FullText) << k;
            }
        }
    }
}

// btrfs leaves stale copies of small files in its leaves' free space (a leaf split, items moved): the start of a
// file whose end later items wrote over, or the end of one whose start the growing item table wrote over. Such a
// copy is left out only where a whole copy of the file, which the walk lists where the volume's trees hold it,
// holds all of its bytes but the few of a number written over it; a copy of a deleted file, or one that differs,
// stays listed.
TEST(DeepScan, StaleCopiesOfBtrfsInlineFilesAreLeftOutOnlyWhereAWholeCopyIsListed) {
    using namespace btrfstest;
    const auto forwarded = [](const std::string& who, const std::string& lines) {
        return "From: " + who + "@example.com\nTo: ann@example.org\nSubject: forwarded by " + who + "\nMessage-ID: <" +
               who + "@example.com>\n\n" + lines + "Regards,\n" + who + "\n";
    };
    std::string lines;
    for (int k = 0; k < 12; ++k)
        lines += "Line " + std::to_string(k) + " of the forwarded message.\n";
    const std::string inner = forwarded("carol", lines);
    const std::string live = LfMessage("ann@example.org", "live", "See below.\n\n" + inner);
    const std::string other = LfMessage("bob@example.org", "other", lines);
    const std::string deletedInner = forwarded("dave", lines);
    const std::string deleted = LfMessage("erin@example.org", "deleted", "See below.\n\n" + deletedInner);
    // From the second header line to the first body line's end.
    const auto partOf = [](const std::string& message) {
        const size_t from = message.find("Received:");
        return message.substr(from, message.find("See below.\n") + 11 - from);
    };
    const std::string liveEnd = live.substr(live.find(inner));
    const std::string deletedEnd = deleted.substr(deleted.find(deletedInner));
    std::string changed = live.substr(0, 300);
    changed[150] = '#';
    const std::string head = InlineHeader(live.size());
    const uint64_t inLeaf = kFileLeafAt + 0x200; // the file tree leaf's free space
    struct {
        const char* what;
        std::string bytes; // written at `at`
        uint64_t at;
        uint64_t textAt;    // where the copy's text begins, relative to `at`
        std::string listed; // the message listed there (none: left out)
    } cases[] = {
        {"the start of a live file, cut short", head + live.substr(0, 300) + "\x07\x01", inLeaf, 21, ""},
        {"the start of a live file, one stale byte before a NUL", head + live.substr(0, 300) + "^\0", inLeaf, 21, ""},
        {"the end of a live file, its start written over", std::string("\x03\0", 2) + liveEnd + "p\0", inLeaf, 2, ""},
        {"a part of a live file, both ends written over", std::string("\x03\0", 2) + partOf(live) + "\x07", inLeaf, 2,
         ""},
        {"a live file's bytes whole, without their header", std::string("\x03\0", 2) + live + "\0", inLeaf, 2, ""},
        {"the start of a deleted file (its only copy), cut short",
         InlineHeader(deleted.size()) + deleted.substr(0, 300) + "\x07", inLeaf, 21, deleted.substr(0, 300)},
        {"the end of a deleted file (its only copy)", std::string("\x03\0", 2) + deletedEnd + "\0", inLeaf, 2,
         deletedEnd},
        {"a part of a deleted file", std::string("\x03\0", 2) + partOf(deleted) + "\x07", inLeaf, 2, partOf(deleted)},
        {"the start of a file that differs from the live one", head + changed + "\x07", inLeaf, 21, changed},
        {"more stale bytes than a number's low bytes before the NUL", head + live.substr(0, 300) + "ABCDEFGH\0", inLeaf,
         21, live.substr(0, 300) + "ABCDEFGH"},
        {"a stale byte before a byte other than NUL", head + live.substr(0, 300) + "^\x07", inLeaf, 21,
         live.substr(0, 300) + "^"},
        {"the end of a live file outside the trees' nodes", std::string("\x03\0", 2) + liveEnd + "\0", 0x70000, 2,
         liveEnd},
    };
    for (const auto& c : cases) {
        std::vector<uint64_t> fileAt;
        Bytes image = MakeVolume(0x80000, {live, other}, &fileAt);
        ASSERT_LT(c.at + c.bytes.size(), c.at < kFileLeafAt + kNodeBytes ? fileAt[1] - 21 : image.size()) << c.what;
        Put(image, c.at, c.bytes);
        const TScanOutcome outcome = DeepScan(image);
        std::vector<TFound> expected = {{fileAt[0], live}, {fileAt[1], other}};
        if (!c.listed.empty())
            expected.push_back({c.at + c.textAt, c.listed});
        std::sort(expected.begin(), expected.end(),
                  [](const TFound& a, const TFound& b) { return a.offset < b.offset; });
        ASSERT_EQ(outcome.found.size(), expected.size()) << c.what;
        for (size_t k = 0; k < expected.size(); ++k) {
            EXPECT_EQ(outcome.locations[k].Offset, expected[k].offset) << c.what;
            EXPECT_EQ(outcome.found[k].FullText, expected[k].text) << c.what;
        }
        // On a volume that is not btrfs (no superblock) nothing is known to be a stale copy: each is listed.
        image[0x10040] = 'X';
        const TScanOutcome plain = DeepScan(image);
        EXPECT_TRUE(std::any_of(plain.locations.begin(), plain.locations.end(), [&](const TFoundLocation& location) {
            return location.Offset == c.at + c.textAt;
        })) << c.what;
    }
    // Stale copies and whole ones in different parts of a threaded walk: the same messages left out.
    auto image = std::make_shared<Bytes>(MakeVolume(0x80000, {live, other}));
    Put(*image, inLeaf, head + live.substr(0, 300) + "\x07");
    Put(*image, inLeaf + 0x180, InlineHeader(deleted.size()) + deleted.substr(0, 300) + "\x07");
    Put(*image, inLeaf + 0x300, std::string("\x03\0", 2) + liveEnd + "p\0");
    const TScanOutcome single = DeepScan(*image);
    ASSERT_EQ(single.found.size(), 3u);
    EXPECT_EQ(single.locations[0].Offset, inLeaf + 0x180 + 21);
    for (uint64_t rangeSectors : {1u, 7u}) {
        TParallelScan scan([&] { return std::make_unique<TTestVolume>(image, kSector); },
                           {2, rangeSectors, 4096, TScanMode::Deep});
        std::vector<TFound> found;
        TKeptSink sink(found);
        scan.Scan(sink);
        ASSERT_EQ(found.size(), single.found.size()) << rangeSectors;
        for (size_t k = 0; k < found.size(); ++k) {
            EXPECT_EQ(found[k].offset, single.locations[k].Offset) << k;
            EXPECT_EQ(found[k].text, single.found[k].FullText) << k;
        }
    }
}

// A zip archive written on the volume: each entry's messages are listed once under the entry's path, whether the
// walk meets the entry by following the archive's chain from its first entry, by finding its header at a sector
// start on its own, or both (an entry on a sector start after a binary one); an entry whose header starts a
// sector that a run of text carries the walk over is still found through the chain. The same at 512- and
// 4096-byte sectors, and on any split into threads and ranges (the messages of one examination keep its sector
// as their run's place).
TEST(DeepScan, AZipArchivesEntriesAreListedOnceHoweverTheWalkMeetsThem) {
    auto message = [](int k) {
        return "From: a" + std::to_string(k) + "@example.org\nTo: b@example.org\nSubject: entry " + std::to_string(k) +
               "\nMessage-ID: <" + std::to_string(k) + "@x>\n\nbody " + std::to_string(k) + "\n";
    };
    const std::string mbox = "From a@x Thu Dec 10 13:45:00 2026\n" + message(9) + "\n";
    // A deflated entry of random bytes that takes `bytes` in all.
    auto binary = [](size_t bytes, unsigned seed) {
        std::mt19937 random(seed);
        std::string data(bytes - 40, '\0');
        for (char& c : data)
            c = static_cast<char>(random());
        std::string entry = ZipEntry("b.bin", data, true);
        EXPECT_EQ(entry.size(), bytes);
        return entry;
    };
    // A stored text entry that takes `bytes` in all.
    auto text = [](size_t bytes) { return ZipEntry("t.txt", std::string(bytes - 36, 'x') + "\n", false); };
    const std::string central = "PK\x01\x02 central directory";
    for (uint32_t sectorSize : {512u, 4096u}) {
        const uint64_t s = sectorSize;
        const std::string two = ZipEntry("2.eml", message(2), true);
        const std::string storedGz = ZipEntry("m.gz", Deflate(mbox, 15 + 16), false);
        const std::string longText = ZipEntry("l.txt", std::string(1500, 'y') + "\n", false);
        // An NTFS file record kept in the archive (1 KiB on a 1 KiB boundary), which the walk passes over whole.
        const std::vector<uint8_t> record = FileRecord(std::string(300, 'z'), 80);
        const std::string storedRecord = ZipEntry("n.rec", std::string(record.begin(), record.end()), false);
        // An entry of more than a sector, so that the one after it lies in a later range of a split walk.
        std::string lines;
        std::mt19937 random(sectorSize);
        while (lines.size() < 3 * s)
            lines += std::to_string(random()) + " " + std::to_string(random()) + "\n";
        const std::string bigText = message(4) + lines;
        const std::string big = ZipEntry("4.eml", bigText, true);
        EXPECT_GT(big.size(), s);
        struct {
            const char* what;
            std::string archive;
            std::vector<std::pair<uint64_t, std::string>> expected; // path (entry or stream offset in the
                                                                    // archive, kind), text
        } cases[] = {
            {"a deflated entry on the sector after a binary one", binary(3 * s, 1) + two + ZipEntry("3.eml", message(3), true),
             {{3 * s, message(2)}, {3 * s + two.size(), message(3)}}},
            {"after a binary entry and a short stored text",
             binary(3 * s - 50, 2) + text(50) + two + ZipEntry("3.eml", message(3), true),
             {{3 * s, message(2)}, {3 * s + two.size(), message(3)}}},
            {"after a stored text that fills the sector before", text(s) + big + two,
             {{s, bigText}, {s + big.size(), message(2)}}},
            {"after a stored text of three sectors", text(3 * s) + big + two,
             {{3 * s, bigText}, {3 * s + big.size(), message(2)}}},
            {"after a long stored text and a binary entry",
             longText + binary(4 * s - longText.size(), 3) + two + ZipEntry("3.eml", message(3), true),
             {{4 * s, message(2)}, {4 * s + two.size(), message(3)}}},
            // The chain lists the entry after the stored .gz first; the walk expands the stream when it comes to it.
            {"a stored .gz whose stream begins a sector", binary(3 * s - 34, 4) + storedGz + two,
             {{3 * s - 34 + storedGz.size(), message(2)}, {3 * s, message(9) + "\n"}}},
            {"after an NTFS file record",
             binary((s == 512 ? 2 : 1) * s - 35, 5) + storedRecord + binary((s - 1024 % s) % s + s, 6) + two,
             {{(s == 512 ? 5 : 3) * s, message(2)}}},
            {"entries off sector starts", ZipEntry("1.eml", message(1), true) + two,
             {{0, message(1)}, {ZipEntry("1.eml", message(1), true).size(), message(2)}}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", sectors of " << sectorSize);
            const uint64_t at = 2 * s;
            auto image = std::make_shared<Bytes>(40 * s);
            Put(*image, at, c.archive + central);
            const TScanOutcome single = DeepScan(*image, TScanHardDisk::kHalfWindowBytes, sectorSize);
            ASSERT_EQ(single.found.size(), c.expected.size());
            for (size_t k = 0; k < c.expected.size(); ++k) {
                const bool gzip = c.expected[k].second == message(9) + "\n";
                EXPECT_EQ(single.locations[k].Path,
                          std::to_string(at + c.expected[k].first) + (gzip ? "-GZIP-34" : "-ZIP-0"));
                EXPECT_EQ(single.found[k].FullText, c.expected[k].second);
            }
            for (const auto& [threads, rangeSectors] : {std::pair{2u, 1u}, {2u, 3u}, {3u, 2u}}) {
                TParallelScan scan([&] { return std::make_unique<TTestVolume>(image, sectorSize); },
                                   {threads, rangeSectors, TScanHardDisk::kHalfWindowBytes, TScanMode::Deep});
                TWalkSink sink;
                scan.Scan(sink);
                ASSERT_EQ(sink.found.size(), single.found.size()) << threads << " threads, " << rangeSectors;
                for (size_t k = 0; k < sink.found.size(); ++k) {
                    EXPECT_EQ(sink.locations[k].Path, single.locations[k].Path);
                    EXPECT_EQ(sink.locations[k].RunOffset, single.locations[k].RunOffset);
                    EXPECT_EQ(sink.found[k].FullText, single.found[k].FullText);
                }
            }
        }
    }
}

// Random archives whose entries begin on sector starts about half the time, after binary entries, stored text
// (short or long), other messages and stored .gz files: every message is listed once, and the split walk gives
// the single walk's list.
TEST(DeepScan, RandomZipArchivesListEachEntryOnce) {
    const std::string envelope = "From a@x Thu Dec 10 13:45:00 2026\n";
    for (uint32_t sectorSize : {512u, 4096u}) {
        for (unsigned seed = 1; seed <= 8; ++seed) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", sectors of " << sectorSize);
            std::mt19937 random(seed * sectorSize);
            const uint64_t s = sectorSize;
            const uint64_t at = (1 + random() % 3) * s;
            std::string archive;
            std::multiset<std::string> expected;
            for (int k = 0; k < 24; ++k) {
                const std::string text = "From: a" + std::to_string(k) + "@example.org\nTo: b@example.org\nSubject: " +
                                         std::to_string(seed) + "/" + std::to_string(k) + "\nMessage-ID: <" +
                                         std::to_string(k) + "@x>\n\n" + std::string(random() % 300, 'b') + "\n";
                // Filler up to the next sector start (and a sector more at times), or a few bytes.
                const uint64_t toStart = (s - (at + archive.size()) % s) % s;
                const size_t room = random() % 2 == 0 ? toStart + (random() % 3) * s : 60 + random() % 200;
                const size_t filler = room < 60 ? room + s : room;
                switch (random() % 4) {
                case 0: { // a binary entry
                    std::string data(filler - 40, '\0');
                    for (char& c : data)
                        c = static_cast<char>(random());
                    archive += ZipEntry("b.bin", data, true);
                    break;
                }
                case 1: // stored text, no message in it
                    archive += ZipEntry("t.txt", std::string(filler - 36, 'x') + "\n", false);
                    break;
                case 2: { // a stored .gz: its stream begins where the filler would have ended
                    const size_t before = filler < 80 ? filler + s : filler;
                    const uint64_t dataAt = at + archive.size() + before;
                    archive += ZipEntry("p.txt", std::string(before - 34 - 36, 'x') + "\n", false);
                    archive += ZipEntry("m.gz", Deflate(envelope + text, 15 + 16), false);
                    expected.insert(std::to_string(dataAt) + "-GZIP-" + std::to_string(envelope.size()));
                    continue;
                }
                default:
                    break;
                }
                expected.insert(std::to_string(at + archive.size()) + "-ZIP-0");
                archive += ZipEntry(std::to_string(k) + ".eml", text, true);
            }
            auto image = std::make_shared<Bytes>(at + archive.size() + 4 * s);
            Put(*image, at, archive + "PK\x01\x02 central directory");
            const TScanOutcome single = DeepScan(*image, TScanHardDisk::kHalfWindowBytes, sectorSize);
            std::multiset<std::string> listed;
            for (const TFoundLocation& location : single.locations)
                listed.insert(location.Path);
            EXPECT_EQ(listed, expected);
            for (uint64_t rangeSectors : {1u, 3u}) {
                TParallelScan scan([&] { return std::make_unique<TTestVolume>(image, sectorSize); },
                                   {2, rangeSectors, TScanHardDisk::kHalfWindowBytes, TScanMode::Deep});
                TWalkSink sink;
                scan.Scan(sink);
                ASSERT_EQ(sink.found.size(), single.found.size()) << rangeSectors;
                for (size_t k = 0; k < sink.found.size(); ++k) {
                    EXPECT_EQ(sink.locations[k].Path, single.locations[k].Path);
                    EXPECT_EQ(sink.locations[k].RunOffset, single.locations[k].RunOffset);
                }
            }
        }
    }
}
