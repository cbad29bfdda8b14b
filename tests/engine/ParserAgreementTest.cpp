// TEmailParser against the literal step-by-step rules (tests/engine/ReferenceParser.h) on many generated
// samples: structured ones made of lines that sit on every edge of the rules, and random fragments.
#include "tests/engine/CountingPump.h"
#include "tests/engine/ReferenceParser.h"

#include "engine/EmailParser.h"
#include "tests/engine/CollectMessages.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Makes test texts from one std::mt19937 seeded in the constructor. Every method draws from that
// same generator, so a seed always yields the same run of samples, but only if the calls come in
// the same order; a change to any draw changes every later sample.
class TSampleMaker {
public:
    explicit TSampleMaker(uint32_t seed) : random_(seed) {}

    // Lines picked from those that decide the rules, names in random case, sometimes cut anywhere.
    std::string Structured(size_t maxLines) {
        static const std::vector<std::string> lines = {"From: alice\r\n",
                                                       "To: bob\r\n",
                                                       "Subject: hi\r\n",
                                                       "Date: Mon, 1 Jan 2024 10:00:00\r\n",
                                                       "Received: by x\r\n",
                                                       "Return-Path: <a@b>\r\n",
                                                       "Message-ID: <1@x>\r\n",
                                                       "Reply-To: r\r\n",
                                                       "Envelope-To: e\r\n",
                                                       "Delivery-Date: d\r\n",
                                                       "X-Mailer: m\r\n",
                                                       "Sent: Monday\r\n",
                                                       "From:nospace\r\n",
                                                       "From:\r\n",
                                                       "From: \r\n",
                                                       " folded continuation\r\n",
                                                       "\tfolded\r\n",
                                                       "\r\n",
                                                       "\r\n",
                                                       "\r\n",
                                                       "----- Original Message -----\r\n",
                                                       "> ----- Original Message -----\r\n",
                                                       "----- original message -----\r\n",
                                                       "body text here\r\n",
                                                       "http://x.y/z: q\r\n",
                                                       "lf only\n",
                                                       "lone\rcr\r\n",
                                                       "nul\0byte\r\n"s,
                                                       "From: a\0b\r\n"s,
                                                       "Subject: tail without end",
                                                       "\r",
                                                       "\n",
                                                       "Fromage: cheese\r\n",
                                                       "ToX: y\r\n"};
        std::string text;
        // From 0 to maxLines lines, both ends included, so an empty text is a valid sample.
        const size_t count = random_() % (maxLines + 1);
        for (size_t i = 0; i < count; ++i)
            text += RandomCase(lines[random_() % lines.size()]);
        // One time in four the text is cut to a length from 0 to size - 1, so it may end mid-line,
        // for example between CR and LF. The empty check keeps the modulo off zero.
        if (!text.empty() && random_() % 4 == 0)
            text.resize(random_() % text.size());
        return text;
    }

    // Fragments joined at random (names, colons, blanks, line ends, zero bytes, the marker), so that lines
    // break at odd places and headers form and fail to form in every way.
    std::string Fragments(size_t maxFragments) {
        // Three of the 19 fragments are "\r\n", so line ends come often. "\0"s is one zero byte,
        // not an empty string. "\xE9" is a byte above 0x7E, which is outside the range a header
        // name may use.
        static const std::vector<std::string> fragments = {"From",
                                                           "to",
                                                           "SUBJECT",
                                                           "Date",
                                                           "Received",
                                                           "X-Mailer",
                                                           ":",
                                                           ": ",
                                                           " ",
                                                           "\t",
                                                           "\r\n",
                                                           "\r\n",
                                                           "\r\n",
                                                           "\r",
                                                           "\n",
                                                           "\0"s,
                                                           "x",
                                                           "\xE9",
                                                           "----- Original Message -----"};
        std::string text;
        // From 0 to maxFragments pieces, so an empty sample can occur.
        const size_t count = random_() % (maxFragments + 1);
        for (size_t i = 0; i < count; ++i)
            text += fragments[random_() % fragments.size()];
        return text;
    }

    // Gives a value in [0, bound). bound must not be zero, since the code takes a modulo by it;
    // both callers pass at least 4.
    uint32_t Below(uint32_t bound) { return static_cast<uint32_t>(random_() % bound); }

private:
    // Half the time the line is returned unchanged. Otherwise each letter is flipped on its own
    // with chance one half. XOR 0x20 swaps ASCII case, as in 'F' (0x46) to 'f' (0x66). The cast to
    // unsigned char keeps bytes above 0x7F valid input for isalpha.
    std::string RandomCase(std::string line) {
        if (random_() % 2 == 0)
            return line;
        for (char& c : line)
            if (std::isalpha(static_cast<unsigned char>(c)) && random_() % 2 == 0)
                c = static_cast<char>(c ^ 0x20);
        return line;
    }

    std::mt19937 random_;
};

// Splits the text with both the reference and TEmailParser and checks that they give the same
// records field by field and the same start offsets.
void ExpectSameSplit(const std::string& text) {
    std::vector<uint64_t> expectedStarts;
    const TEmailArray expected = reference::SplitMessages(text, &expectedStarts);
    TCountingPump pump;
    std::vector<uint64_t> starts;
    const TEmailArray actual = CollectMessages(TEmailParser(), text, pump, &starts);
    // The counts are asserted first, so the loop only indexes records that both sides have.
    ASSERT_EQ(actual.size(), expected.size()) << testing::PrintToString(text);
    for (size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i) + " of " + testing::PrintToString(text));
        EXPECT_EQ(actual[i].From, expected[i].From);
        EXPECT_EQ(actual[i].To, expected[i].To);
        EXPECT_EQ(actual[i].Subject, expected[i].Subject);
        EXPECT_EQ(actual[i].Date, expected[i].Date);
        // A fatal assert here stops at the first record whose long text differs. The callers then
        // see HasFatalFailure and stop.
        ASSERT_EQ(actual[i].FullText, expected[i].FullText);
        ASSERT_EQ(actual[i].Body, expected[i].Body);
    }
    EXPECT_EQ(starts, expectedStarts);
    // The pump passes at least once per line cut.
    EXPECT_GE(pump.passes, CrLfLines(text));
}

} // namespace

// The fixed seed makes any failing sample repeat on every run.
TEST(ParserAgreement, IsMessageStartOnStructuredSamples) {
    TSampleMaker maker(20240101);
    const TEmailParser parser;
    for (int round = 0; round < 40000; ++round) {
        const std::string sample = maker.Structured(12);
        // The limit goes from 0 up to size + 3, so limits past the sample's end are tried too. For
        // a 10-byte sample it ranges over 0 to 13.
        const uint32_t limit = maker.Below(static_cast<uint32_t>(sample.size()) + 4);
        ASSERT_EQ(parser.IsMessageStart(sample, limit), reference::IsMessageStart(sample, limit))
            << testing::PrintToString(sample) << " limit " << limit;
    }
}

TEST(ParserAgreement, IsMessageStartOnRandomFragments) {
    TSampleMaker maker(77);
    const TEmailParser parser;
    for (int round = 0; round < 40000; ++round) {
        // The reference opens a header only on the first CRLF line (n == 0) and only when its CR
        // position is below the limit. For this prefix the CR sits at 1-based position 8, so a
        // header opens only when the limit is 9 or more.
        const std::string opening = round % 2 ? "From: x\r\n" : ""; // past the first line half of the time
        const std::string sample = opening + maker.Fragments(40);
        // The limit is 0 to 89, about the length of the prefix plus many fragments.
        const uint32_t limit = maker.Below(90);
        ASSERT_EQ(parser.IsMessageStart(sample, limit), reference::IsMessageStart(sample, limit))
            << testing::PrintToString(sample) << " limit " << limit;
    }
}

// A real header cut at every length and tried with every limit: the sample may end anywhere.
TEST(ParserAgreement, IsMessageStartOnEveryCutOfARealHeader) {
    const std::string header = "Return-Path: <alice@example.org>\r\nReceived: from mx.example.org by mail\r\n"
                               "\t(8.14/8.14) with ESMTP id x1\r\nFrom: Alice <alice@example.org>\r\n"
                               "To: bob@example.net\r\nSubject: Minutes\r\n\r\nSee attached.\r\n";
    const TEmailParser parser;
    // Every cut from empty to the full header is checked against limits 0 to 40. Some cuts leave a
    // lone CR at the end, or stop mid-name or mid-value.
    for (size_t length = 0; length <= header.size(); ++length) {
        const std::string sample = header.substr(0, length);
        for (uint32_t limit = 0; limit <= 40; ++limit)
            ASSERT_EQ(parser.IsMessageStart(sample, limit), reference::IsMessageStart(sample, limit))
                << "length " << length << " limit " << limit;
    }
}

// 20000 texts of up to 40 lines each, all from one seed.
TEST(ParserAgreement, SplitMessagesOnStructuredTexts) {
    TSampleMaker maker(4242);
    for (int round = 0; round < 20000; ++round) {
        ExpectSameSplit(maker.Structured(40));
        // An ASSERT in ExpectSameSplit returns only from that helper. This check ends the test at
        // the first failing text instead of running the remaining rounds.
        if (HasFatalFailure())
            return;
    }
}

// Texts of up to 80 fragments, so lines break at places that the structured list never makes.
TEST(ParserAgreement, SplitMessagesOnRandomFragments) {
    TSampleMaker maker(99);
    for (int round = 0; round < 20000; ++round) {
        ExpectSameSplit(maker.Fragments(80));
        if (HasFatalFailure())
            return;
    }
}
