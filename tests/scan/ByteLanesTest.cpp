// Every width of every byte scan (engine/ByteLanes.h), sixteen and eight bytes at a time, called directly and
// through the measures that follow the chosen width, against the rules written out one byte at a time: every byte
// value at every position, at every alignment, in lengths around the block sizes (8, 16, 64), then random mixes.
#include "engine/ByteLanes.h"
#include "engine/PrintableRun.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The rules one byte at a time.
bool Printable(int b) {
    return b == 0x09 || b == 0x0A || b == 0x0B || b == 0x0D || (b >= 0x20 && b <= 0x7E);
}
bool Text(int b) {
    return Printable(b) || b == 0x1B || b >= 0x80;
}
size_t PrefixOfBytes(const uint8_t* bytes, size_t size, bool (*holds)(int), bool held) {
    size_t k = 0;
    while (k < size && holds(bytes[k]) == held)
        ++k;
    return k;
}
size_t LastLineStartOfBytes(const char* text, size_t from, size_t at) {
    for (size_t q = at; q > from; --q)
        if (text[q - 1] == '\n')
            return q;
    return from;
}
size_t NextNoteworthyLineOfBytes(const char* text, size_t from, size_t to) {
    for (size_t q = from > 1 ? from : 1; q < to; ++q)
        if (text[q - 1] == '\n' && (text[q] == '\n' || text[q] == '\r' || text[q] == 'F'))
            return q;
    return to;
}
// Whether a run of `minLength` deep-run bytes or more begins in the first `limit` bytes.
bool HoldsLongTextRun(const uint8_t* bytes, size_t size, size_t limit, size_t minLength) {
    size_t runStart = 0;
    for (size_t k = 0; k <= size; ++k)
        if (k == size || !Text(bytes[k])) {
            if (k - runStart >= minLength && runStart < limit)
                return true;
            runStart = k + 1;
        }
    return false;
}
// The first position from which `minLength` bytes, or all the bytes to the end, are deep-run bytes; `size` if none.
size_t FirstLongOrEndingRun(const uint8_t* bytes, size_t size, size_t minLength) {
    for (size_t q = 0; q < size; ++q) {
        size_t k = q;
        while (k < size && k - q < minLength && Text(bytes[k]))
            ++k;
        if (k - q == minLength || k == size)
            return q;
    }
    return size;
}

// Each width: its own functions, and the width the measures of PrintableRun.h are set to while it is checked.
struct TWidth {
    const char* Name;
    TLaneWidth Width;
    size_t (*PrintablePrefix)(const uint8_t*, size_t);
    size_t (*TextPrefix)(const uint8_t*, size_t);
    size_t (*TextStopPrefix)(const uint8_t*, size_t);
    size_t (*LongTextRunFloor)(const uint8_t*, size_t, size_t, size_t);
    size_t (*LastLineStart)(const char*, size_t, size_t);
    size_t (*NextNoteworthyLine)(const char*, size_t, size_t);
};
const TWidth kWidths[] = {
    {"By16", TLaneWidth::Vector16, PrintablePrefixBy16, TextPrefixBy16, TextStopPrefixBy16, LongTextRunFloorBy16,
     LastLineStartBy16, NextNoteworthyLineBy16},
    {"By8", TLaneWidth::Word8, PrintablePrefixBy8, TextPrefixBy8, TextStopPrefixBy8, LongTextRunFloorBy8,
     LastLineStartBy8, NextNoteworthyLineBy8},
};

class ByteLanes : public testing::TestWithParam<TWidth> {
protected:
    void SetUp() override {
        saved_ = LaneWidth();
        SetLaneWidth(GetParam().Width);
    }
    void TearDown() override { SetLaneWidth(saved_); }

    // `bytes` placed `alignment` bytes into a buffer that ends where they do, so that a read past them is caught
    // by the sanitizers.
    static std::vector<uint8_t> Placed(const std::vector<uint8_t>& bytes, size_t alignment) {
        std::vector<uint8_t> buffer(alignment, 0xEE);
        buffer.insert(buffer.end(), bytes.begin(), bytes.end());
        return buffer;
    }

    // Every measure of the width, and through PrintableRun.h, against the rules.
    void CheckMeasures(const std::vector<uint8_t>& bytes, size_t alignment, const std::string& where) {
        const TWidth& w = GetParam();
        const std::vector<uint8_t> buffer = Placed(bytes, alignment);
        const uint8_t* p = buffer.data() + alignment;
        const size_t n = bytes.size();
        const std::span<const uint8_t> span(p, n);
        const size_t printable = PrefixOfBytes(p, n, Printable, true);
        const size_t text = PrefixOfBytes(p, n, Text, true);
        const size_t stops = PrefixOfBytes(p, n, Text, false);
        ASSERT_EQ(w.PrintablePrefix(p, n), printable) << where;
        ASSERT_EQ(PrintablePrefix(span), printable) << where;
        ASSERT_EQ(w.TextPrefix(p, n), text) << where;
        ASSERT_EQ(TextPrefix(span), text) << where;
        ASSERT_EQ(w.TextStopPrefix(p, n), stops) << where;
        ASSERT_EQ(TextStopPrefix(span), stops) << where;
    }

    // The line scans for every pair of bounds in `text`, against the rules.
    void CheckLineScans(const std::string& line, size_t alignment) {
        const TWidth& w = GetParam();
        const std::vector<uint8_t> buffer = Placed(std::vector<uint8_t>(line.begin(), line.end()), alignment);
        const char* t = reinterpret_cast<const char*>(buffer.data() + alignment);
        for (size_t from = 0; from <= line.size(); ++from)
            for (size_t to = from; to <= line.size(); ++to) {
                const size_t last = LastLineStartOfBytes(t, from, to);
                ASSERT_EQ(w.LastLineStart(t, from, to), last) << from << ".." << to << " in " << line.size();
                ASSERT_EQ(LastLineStart(t, from, to), last) << from << ".." << to;
                const size_t next = NextNoteworthyLineOfBytes(t, from, to);
                ASSERT_EQ(w.NextNoteworthyLine(t, from, to), next) << from << ".." << to << " in " << line.size();
                ASSERT_EQ(NextNoteworthyLine(t, from, to), next) << from << ".." << to;
            }
    }

private:
    TLaneWidth saved_ = TLaneWidth::Word8;
};

// Around one and two blocks of eight and of sixteen, and one and two groups of 64.
constexpr size_t kLengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129};

TEST_P(ByteLanes, EveryByteValueAtEveryPositionAndAlignment) {
    for (int value = 0; value < 256; ++value) {
        const uint8_t byte = static_cast<uint8_t>(value);
        ASSERT_EQ(IsPrintableRunByte(byte), Printable(value)) << value;
        ASSERT_EQ(IsTextRunByte(byte), Text(value)) << value;
        for (size_t length : kLengths)
            for (size_t position = 0; position < length; ++position) {
                // Among bytes every run holds, and among bytes no deep run holds.
                std::vector<uint8_t> inText(length, 'A'), inStops(length, 0x00);
                inText[position] = inStops[position] = byte;
                const std::string where = "byte " + std::to_string(value) + " at " + std::to_string(position) +
                                          " of " + std::to_string(length);
                const size_t alignment = (value + position) % 16;
                CheckMeasures(inText, alignment, where + " among text");
                CheckMeasures(inStops, alignment, where + " among NUL");
            }
    }
    for (size_t alignment = 0; alignment < 16; ++alignment)
        for (size_t length : kLengths) {
            CheckMeasures(std::vector<uint8_t>(length, 'A'), alignment, "text only");
            CheckMeasures(std::vector<uint8_t>(length, 0x00), alignment, "NUL only");
        }
}

TEST_P(ByteLanes, RandomMixesOfTextAndStopBytes) {
    std::mt19937 random(20);
    const uint8_t kStops[] = {0x00, 0x01, 0x08, 0x0C, 0x0E, 0x1F, 0x7F, 0x1B, 0x80, 0x9F, 0xFF};
    for (int round = 0; round < 4000; ++round) {
        const size_t length = random() % 200;
        const unsigned stopEvery = 2 + random() % 80;
        std::vector<uint8_t> bytes(length);
        for (uint8_t& b : bytes)
            b = random() % stopEvery == 0 ? kStops[random() % std::size(kStops)] : static_cast<uint8_t>(random());
        CheckMeasures(bytes, random() % 16, "round " + std::to_string(round));
    }
}

// Runs longer than the stretch that the measures walk while asking for the bytes ahead (a kilobyte and a group):
// a stop byte anywhere in them, and none, around where that walk hands over to the plain one. The deep measure
// passes such runs by a cheaper test that also stops at tab, vertical tab and ESC, and goes on by the exact one
// from there: those bytes anywhere, with a stop byte after them or none.
TEST_P(ByteLanes, AStopByteAnywhereInALongRun) {
    for (const size_t length : {1087, 1088, 1089, 1151, 1152, 1153, 2500})
        for (const uint8_t stop : {0x00, 0x7F, 0x0C, 0x09, 0x0B, 0x1B}) {
            const std::string where = "byte " + std::to_string(stop) + " in " + std::to_string(length);
            CheckMeasures(std::vector<uint8_t>(length, 'A'), length % 16, where + ", text only");
            for (size_t position = 0; position < length; ++position) {
                std::vector<uint8_t> bytes(length, 'A');
                bytes[position] = stop;
                CheckMeasures(bytes, position % 16, where + " at " + std::to_string(position));
                bytes[(position * 7 + 1100) % length] = 0x00;
                CheckMeasures(bytes, position % 16, where + " at " + std::to_string(position) + ", and NUL");
            }
        }
}

// The long-run test may say "maybe" where there is none, but never "no" where a run is, and where it says "maybe" no
// long run nor one that reaches the end begins before the floor it gives; both widths say the same.
TEST_P(ByteLanes, LongTextRunTestNeverMissesARun) {
    std::mt19937 random(16);
    for (int round = 0; round < 6000; ++round) {
        const size_t length = random() % (round % 2 ? 400 : 1200);
        const unsigned stopEvery = 1 + random() % 120;
        std::vector<uint8_t> bytes(length);
        for (uint8_t& b : bytes)
            b = random() % stopEvery == 0 ? 0x00 : 'a';
        const size_t limit = random() % (length + 1);
        const size_t minLength = 32 + random() % 150;
        const std::vector<uint8_t> buffer = Placed(bytes, 0);
        const size_t floor = GetParam().LongTextRunFloor(buffer.data(), length, limit, minLength);
        ASSERT_EQ(floor, LongTextRunFloorBy16(buffer.data(), length, limit, minLength)) << round;
        ASSERT_EQ(LongTextRunFloor(bytes, limit, minLength), floor) << round;
        if (HoldsLongTextRun(buffer.data(), length, limit, minLength)) {
            ASSERT_LT(floor, limit) << "round " << round << ": a run of " << minLength << " missed";
        }
        if (floor < limit) {
            ASSERT_LE(floor, FirstLongOrEndingRun(buffer.data(), length, minLength)) << "round " << round;
        }
    }
}

TEST_P(ByteLanes, LineScansFindTheLinesByteByByteDoes) {
    std::mt19937 random(8);
    const char kLineBytes[] = {'\n', '\r', 'F', 'x'};
    for (int round = 0; round < 150; ++round) {
        std::string text(random() % 150, 'x');
        const unsigned every = 1 + random() % 40;
        for (char& c : text)
            if (random() % every == 0)
                c = kLineBytes[random() % std::size(kLineBytes)];
        CheckLineScans(text, random() % 16);
    }
    for (size_t length : kLengths)
        for (size_t position = 0; position < length; ++position) {
            std::string text(length, 'x');
            text[position] = '\n';
            if (position + 1 < length)
                text[position + 1] = "\n\rF"[position % 3];
            CheckLineScans(text, position % 16);
        }
}

INSTANTIATE_TEST_SUITE_P(EveryWidth, ByteLanes, testing::ValuesIn(kWidths),
                         [](const testing::TestParamInfo<TWidth>& info) { return std::string(info.param.Name); });

// The width chosen at start-up: every processor these builds run on here has a vector unit.
TEST(ByteLanesWidth, ProcessorsWithAVectorUnitTakeIt) {
    if (sizeof(void*) >= 8) {
        EXPECT_EQ(LaneWidth(), TLaneWidth::Vector16);
    }
}

} // namespace
