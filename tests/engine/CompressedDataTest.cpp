// Mail inside compressed data: gzip members, zip entries and zstd frames expanded and cut into messages at their
// forensic places; a decompression bomb costs its cap and no more; damaged streams give what they held.
#include "engine/CompressedData.h"
#include "engine/ExpansionBuffers.h"
#include "engine/StreamExpander.h"
#include "tests/engine/CountingPump.h"
#include "tests/engine/PackedData.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

const std::string kFirst = "From: a@example.org\nTo: b@example.org\nSubject: one\nMessage-ID: <1@x>\n\nfirst\n";
const std::string kSecond = "From: c@example.org\nTo: d@example.org\nSubject: two\n\nsecond\n";

struct TFound {
    std::string text;
    uint64_t stream;
    std::string kind;
    uint64_t inner;
    std::string path;
};

// What Examine finds in `volume` at `offset`, and the bytes it says the walk may pass over.
std::vector<TFound> Examine(const std::string& volume, uint64_t offset, uint64_t* taken = nullptr) {
    TCompressedData data;
    TCountingPump pump;
    std::vector<TFound> found;
    const auto read = [&](uint64_t at, uint32_t count) {
        const size_t n = at < volume.size() ? std::min<size_t>(count, volume.size() - at) : 0;
        return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(volume.data()) + at, n);
    };
    const uint64_t passed = data.Examine(offset, volume.size(), read, pump,
                                         [&](const TEmailView& email, const TCompressedData::TInside& where) {
                                             found.push_back({std::string(email.FullText), where.StreamOffset,
                                                              std::string(where.Kind), where.InnerOffset, where.Path});
                                         });
    if (taken)
        *taken = passed;
    return found;
}

TEST(CompressedData, GzipMemberIsExpandedAndItsMessagesPlacedInside) {
    const std::string mbox =
        "From a@x Thu Dec 10 13:45:00 2026\n" + kFirst + "\nFrom c@x Thu Dec 10 13:46:00 2026\n" + kSecond + "\n";
    const std::string gz = Deflate(mbox, 15 + 16);
    const std::string volume = std::string(512, '\0') + gz + std::string(2048, '\0');
    ASSERT_TRUE(TCompressedData::MayBegin(std::span(reinterpret_cast<const uint8_t*>(volume.data()) + 512, 4)));
    uint64_t taken = 0;
    const std::vector<TFound> found = Examine(volume, 512, &taken);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].text, kFirst);
    EXPECT_EQ(found[0].kind, "GZIP");
    EXPECT_EQ(found[0].stream, 512u);
    EXPECT_EQ(mbox.substr(found[0].inner, kFirst.size()), kFirst);
    EXPECT_EQ(found[1].text, kSecond);
    EXPECT_EQ(mbox.substr(found[1].inner, kSecond.size()), kSecond);
    EXPECT_EQ(taken, gz.size());
}

TEST(CompressedData, ZipEntriesAreFollowedFromTheFirstAndEachDeflatedOneIsOneFile) {
    const std::string third = "From: e@x\nTo: f@x\nSubject: forwarded\n\nSee below.\n\n" + kFirst; // stays whole
    const std::string first = ZipEntry("a.eml", kSecond, true);
    const std::string second = ZipEntry("b.eml", kFirst, false);
    const std::string volume = first + second + ZipEntry("c.eml", third, true) + "PK\x01\x02 central directory";
    const std::vector<TFound> found = Examine(volume, 0);
    ASSERT_EQ(found.size(), 2u); // the stored entry is the walk's, as text
    EXPECT_EQ(found[0].text, kSecond);
    EXPECT_EQ(found[0].kind, "ZIP");
    EXPECT_EQ(found[0].stream, 0u);
    EXPECT_EQ(found[1].text, third);
    EXPECT_EQ(found[1].stream, first.size() + second.size());
    EXPECT_EQ(found[1].inner, 0u);
}

TEST(CompressedData, ABombCostsItsCapAndDamagedStreamsGiveWhatTheyHeld) {
    // 48 MiB of one message after another, squeezed into a few hundred KiB: expanded to the cap and no further.
    std::string text;
    while (text.size() < (48u << 20))
        text += kSecond;
    const std::string bomb = Deflate(text, 15 + 16);
    ASSERT_LT(bomb.size(), 1u << 20);
    uint64_t taken = 0;
    const std::vector<TFound> found = Examine(bomb, 0, &taken);
    EXPECT_EQ(taken, 0u); // not expanded to its end: the walk looks at its sectors as at any others
    ASSERT_FALSE(found.empty());
    EXPECT_LE(found.back().inner + found.back().text.size(), TCompressedData::kMaxExpandedBytes);
    EXPECT_GE(found.back().inner + found.back().text.size(), TCompressedData::kMaxExpandedBytes - 2 * kSecond.size());

    // Cut short, or damaged in its middle: the messages before the damage.
    std::string body;
    for (int k = 0; k < 3000; ++k)
        body += "line " + std::to_string(k * 7919 % 10007) + " of the body\n";
    const std::string gz = Deflate(kFirst + body, 15 + 16);
    const std::vector<TFound> cut = Examine(gz.substr(0, gz.size() / 2), 0);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].text.substr(0, kFirst.size()), kFirst);
    EXPECT_TRUE(Examine("\x1F\x8B\x08 not a gzip member at all", 0).empty());
    EXPECT_TRUE(Examine(std::string("PK\x03\x04", 4) + std::string(40, '\xFF'), 0).empty());
}

TEST(CompressedData, ZstdFramesWhereTheBuildHasLibzstd) {
    if (!MakeZstdExpander())
        GTEST_SKIP() << "this build has no libzstd";
    // A frame made by hand: magic, frame header (single segment, 1-byte content size), one raw last block.
    const std::string frame = std::string("\x28\xB5\x2F\xFD", 4) + std::string("\x20", 1) +
                              std::string(1, static_cast<char>(kSecond.size())) + Le(1 | (kSecond.size() << 3), 3) +
                              kSecond;
    const std::vector<TFound> found = Examine(frame, 0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text, kSecond);
    EXPECT_EQ(found[0].kind, "ZSTD");
}

} // namespace

// Archives inside archives: a stream that begins where a file would in expanded bytes (their start, a tar
// block) is expanded too and its messages placed by a path through both; a third level is not opened. Each path
// expands again to the message's bytes.
TEST(CompressedData, NestedArchivesAreOpenedOneLevelDeep) {
    const std::string mbox = "From a@x Thu Dec 10 13:45:00 2026\n" + kFirst + "\n";
    const std::string zipOfEml = ZipEntry("a.eml", kSecond, true) + "PK\x01\x02 central directory";
    auto block = [](const std::string& data) { return data + std::string((512 - data.size() % 512) % 512, '\0'); };
    // A tar of a zip, gzip'd: a 512-byte member header, then the zip.
    const std::string tarOfZip = block(std::string("a.zip") + std::string(100, '\0')) + block(zipOfEml);
    const std::string tarOfStoredEml = block(std::string("c.zip") + std::string(100, '\0')) +
                                       block(ZipEntry("a.eml", kSecond, false) + "PK\x01\x02 central directory");
    // A tar of a zip whose first entry (stored) fills one block, so that the second (deflated) begins on the next.
    const std::string tarOfTwoEntries = block(std::string("b.zip") + std::string(100, '\0')) +
                                        ZipEntry("p.txt", std::string(512 - 30 - 5, 'x'), false) + zipOfEml;
    // A zip whose deflated entry is a gzip'd mbox, and one that stores a .gz as it is.
    const std::string gzInZip = ZipEntry("b.mbox.gz", Deflate(mbox, 15 + 16), true);
    const std::string storedGz = ZipEntry("c.mbox.gz", Deflate(mbox, 15 + 16), false);
    // Three levels: gzip of a tar of a zip holding a gzip'd mbox: the mbox is not reached.
    const std::string threeLevels = Deflate(block(std::string(512, 'h')) + block(gzInZip), 15 + 16);
    struct {
        const char* what;
        std::string volume;
        std::vector<std::pair<std::string, std::string>> expected; // path, text
    } cases[] = {
        {"a zip in a gzip'd tar", Deflate(tarOfZip, 15 + 16), {{"0-GZIP-512-ZIP-0", kSecond}}},
        // A stored entry is the outer stream's text: its header frames it, and its name stays out of the message.
        {"a stored entry of a zip in a gzip'd tar", Deflate(tarOfStoredEml, 15 + 16),
         {{"0-GZIP-" + std::to_string(512 + 30 + 5), kSecond}}},
        // A mailbox of one message keeps the blank line after it, as a message file that begins with an envelope
        // line does.
        {"a gzip in a zip", gzInZip, {{"0-ZIP-0-GZIP-34", kFirst + "\n"}}},
        {"a gzip stored in a zip", storedGz, {{std::to_string(30 + 9) + "-GZIP-34", kFirst + "\n"}}},
        {"a third level", threeLevels, {}},
        // The second entry begins on a tar block: it is reached from the archive's start and by the walk over the
        // blocks, and listed once.
        {"a zip entry on a block after another", Deflate(tarOfTwoEntries, 15 + 16), {{"0-GZIP-1024-ZIP-0", kSecond}}},
    };
    for (const auto& c : cases) {
        const std::vector<TFound> found = Examine(c.volume, 0);
        ASSERT_EQ(found.size(), c.expected.size()) << c.what;
        for (size_t k = 0; k < found.size(); ++k) {
            EXPECT_EQ(found[k].path, c.expected[k].first) << c.what;
            EXPECT_EQ(found[k].text, c.expected[k].second) << c.what;
            const auto path = TCompressedData::ParsePath(found[k].path);
            ASSERT_TRUE(path) << c.what;
            TCompressedData again;
            const auto read = [&](uint64_t at, uint32_t count) {
                const size_t n = at < c.volume.size() ? std::min<size_t>(count, c.volume.size() - at) : 0;
                return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(c.volume.data()) + at, n);
            };
            const auto bytes = again.ExpandedBytes(*path, found[k].text.size(), c.volume.size(), read);
            ASSERT_TRUE(bytes) << c.what;
            EXPECT_EQ(std::string(bytes->begin(), bytes->end()), found[k].text) << c.what;
        }
    }
}

// The expansion buffers keep their storage only while a scan runs: a desktop program that ran a deep scan holds
// none of it afterwards, while a scan reuses it from stream to stream.
TEST(ExpansionBuffers, StorageIsKeptWhileAScanRunsAndGoesBackAfter) {
    constexpr size_t kReserve = 1 << 20;
    ASSERT_EQ(TExpansionBuffers::HeldBytes(), 0u);
    {
        TExpansionBuffers::TUser scan;
        TExpansionBuffers::Acquire(kReserve); // leased and given back at once
        EXPECT_GE(TExpansionBuffers::HeldBytes(), kReserve) << "kept for the scan's next stream";
    }
    EXPECT_EQ(TExpansionBuffers::HeldBytes(), 0u) << "the scan ended";

    TExpansionBuffers::Acquire(kReserve, 1); // no scan runs: an export's one stream
    EXPECT_EQ(TExpansionBuffers::HeldBytes(), 0u);

    std::optional<TExpansionBuffers::TLease> outliving;
    {
        TExpansionBuffers::TUser scan;
        outliving.emplace(TExpansionBuffers::Acquire(kReserve));
    }
    EXPECT_GE(TExpansionBuffers::HeldBytes(), kReserve) << "a lease still held keeps its buffer";
    outliving.reset();
    EXPECT_EQ(TExpansionBuffers::HeldBytes(), 0u);
}
