/*
 * Checks TEmailParser piece by piece and then as a whole splitter. Static helpers are tested on
 * single lines: SplitHeaderLine cuts a header line into name and value, IsRecognisedName matches a
 * fixed set of names, and StoreField writes a value into a TEmailView. IsMessageStart and
 * IsOriginalMessageMarker are tested on a parser instance with byte samples. SplitMessages is
 * driven through CollectMessages with a TCountingPump, so record texts, start offsets and how
 * often the pump passes can all be checked. Inputs use CR LF line ends, and zero bytes are kept in
 * the strings by the s suffix.
 */
#include "tests/engine/CountingPump.h"
#include "engine/EmailParser.h"
#include "tests/engine/CollectMessages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// The marker must match byte for byte, in this case and spacing, as the IsOriginalMessageMarker
// cases show; several splitter tests build their input from it.
const std::string kMarker = "----- Original Message -----";

// Runs a fresh parser over the whole text through CollectMessages with a new counting pump. If
// starts is given, it receives the 0-based byte offset of each record, e.g. {0, first.size()} for
// two back-to-back messages.
TEmailArray Split(const std::string& text, std::vector<uint64_t>* starts = nullptr) {
    TCountingPump pump;
    return CollectMessages(TEmailParser(), text, pump, starts);
}

} // namespace

TEST(SplitHeaderLine, HeaderForm) {
    struct {
        std::string line;
        bool valid;
        std::string name, value;
    } cases[] = {
        {"Subject: Hello there\r\n", true, "Subject", " Hello there"}, // value keeps the space after the colon
        {"Subject:  Hello\r\n", true, "Subject", "  Hello"},           // and a second one
        {"Subject: Hello \t\r\n", true, "Subject", " Hello \t"},       // and blanks before the line end
        {"Subject: \r\n", true, "Subject", " "},                       // name, colon, space, CR LF
        {"S: x\r\n", true, "S", " x"},                                 // one-byte name
        {"X-Mailer: Foo 1.0\r\n", true, "X-Mailer", " Foo 1.0"},       // unrecognised names have form too
        {"Date: Mon, 1 Jan 2024 10:20:30 +0000\r\n", true, "Date", " Mon, 1 Jan 2024 10:20:30 +0000"}, // later colons
        {"Re: Subject: x\r\n", true, "Re", " Subject: x"}, // splits at the first colon
        {"Subject: a\0b\r\n"s, true, "Subject", " a\0b"s}, // zero byte in the value
        {"Subject:Hello\r\n", false, "", ""},              // no space after the colon
        {"Subject:\tHello\r\n", false, "", ""},            // tab after the colon
        {"Subject:\r\n", false, "", ""},                   // colon right before CR LF
        {": value\r\n", false, "", ""},                    // colon first
        {"My Subject: x\r\n", false, "", ""},              // space in the name
        {"My\tSubject: x\r\n", false, "", ""},             // tab in the name
        {"\tSubject: x\r\n", false, "", ""},               // continuation line
        {" Subject: x\r\n", false, "", ""},                // continuation line
        {"Subj\x80"
         "ect: x\r\n",
         false, "", ""},                                // high byte in the name
        {"Sub\0ject: x\r\n"s, false, "", ""},           // zero byte in the name
        {"http://example.com/a: b\r\n", false, "", ""}, // a web address
        {"no colon at all\r\n", false, "", ""},
        {"\r\n", false, "", ""}, // blank line
        {"", false, "", ""},
    };
    for (const auto& c : cases) {
        // PrintToString escapes CR, LF and zero bytes, so a failing case can be told apart from
        // its neighbours.
        SCOPED_TRACE(testing::PrintToString(c.line));
        // An invalid line leaves Name and Value empty, which is why every false case also expects
        // two empty strings.
        const TEmailParser::THeaderLine field = TEmailParser::SplitHeaderLine(c.line);
        EXPECT_EQ(field.Valid, c.valid);
        EXPECT_EQ(field.Name, c.name);
        EXPECT_EQ(field.Value, c.value);
    }
}

// A line handed as a view is read only within the view: the space that follows it in memory is not its own.
TEST(SplitHeaderLine, ReadsNothingPastTheLine) {
    const std::string memory = "From: x\r\n";
    // The view is "From:" only; the space at offset 5 lies outside it, so the colon counts as
    // ending the line.
    EXPECT_FALSE(TEmailParser::SplitHeaderLine(std::string_view(memory).substr(0, 5)).Valid);
    // The same view holds no CR at all, so it cannot be a message start either.
    EXPECT_FALSE(TEmailParser().IsMessageStart(std::string_view(memory).substr(0, 5), 512));
}

// The thirteen entries cover ten distinct names, with From in four cases; matching ignores case
// but needs the whole name.
TEST(IsRecognisedName, TenNamesInAnyCaseAndNothingElse) {
    const char* recognised[] = {"Return-Path", "REPLY-TO", "envelope-to", "Delivery-Date", "Received",
                                "Message-ID",  "From",     "from",        "FROM",          "fRoM",
                                "To",          "Subject",  "date"};
    // Prefixes, suffixes, a trailing space, a missing hyphen and the empty name are all rejected,
    // so matching is not by substring.
    const char* others[] = {"X-From",     "FromX",    "From ",        "Fro",          "T",    "Subjects", "Message-Id2",
                            "ReturnPath", "X-Mailer", "Content-Type", "MIME-Version", "Sent", "Cc",       ""};
    for (const char* name : recognised)
        EXPECT_TRUE(TEmailParser::IsRecognisedName(name)) << name;
    for (const char* name : others)
        EXPECT_FALSE(TEmailParser::IsRecognisedName(name)) << name;
}

// The marker may sit anywhere in the line, even after a zero byte, but any change of case, hyphen
// count or spacing misses it.
TEST(IsOriginalMessageMarker, ExactTextAnywhereInTheLine) {
    struct {
        std::string line;
        bool expected;
    } cases[] = {
        {kMarker + "\r\n", true},
        {"> " + kMarker + "\r\n", true}, // behind a prefix
        {kMarker + " trailing\r\n", true},
        {"\0"s + kMarker + "\r\n", true},             // behind a zero byte
        {"----- original message -----\r\n", false},  // other case
        {"---- Original Message ----\r\n", false},    // four hyphens
        {"-----Original Message-----\r\n", false},    // no spaces
        {"----- Original  Message -----\r\n", false}, // two spaces
        {"----- Original Message ----\r\n", false},   // cut short
        {"", false},
    };
    // IsOriginalMessageMarker is a member, so the cases need an instance; a const one is enough.
    const TEmailParser parser;
    for (const auto& c : cases)
        EXPECT_EQ(parser.IsOriginalMessageMarker(c.line), c.expected) << testing::PrintToString(c.line);
}

// Only From, To, Subject and Date, in any case, reach the record, and the value is stored exactly
// as given with its leading space. All other fields are compared too, to show nothing else is
// touched.
TEST(StoreField, SetsOnlyTheFieldTheNameNames) {
    const TEmail before{"f", "t", "s", "d", "full", "body"};
    struct {
        std::string name;
        TEmail expected;
    } cases[] = {
        {"From", {" v", "t", "s", "d", "full", "body"}},
        {"to", {"f", " v", "s", "d", "full", "body"}},
        {"SUBJECT", {"f", "t", " v", "d", "full", "body"}},
        {"date", {"f", "t", "s", " v", "full", "body"}},
        {"DATE", {"f", "t", "s", " v", "full", "body"}},
        {"Date", {"f", "t", "s", " v", "full", "body"}},
        {"Received", before},      // recognised, but carries no value into the record
        {"Delivery-Date", before}, // ends in "date" but is another name
        {"X-Mailer", before},      // unrecognised
        {"", before},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TEmailView view(before);
        TEmailParser::StoreField(c.name, " v", view);
        // Builds a TEmail from the view so that each field can be compared as a string.
        const TEmail after(view);
        EXPECT_EQ(after.From, c.expected.From);
        EXPECT_EQ(after.To, c.expected.To);
        EXPECT_EQ(after.Subject, c.expected.Subject);
        EXPECT_EQ(after.Date, c.expected.Date);
        EXPECT_EQ(after.FullText, c.expected.FullText);
        EXPECT_EQ(after.Body, c.expected.Body);
    }
}

// A start needs a valid header line with a recognised name first, then three recognised header
// lines before the first complete CR LF blank line. Continuation and unrecognised lines are passed
// over without counting. For example, Received, a folded line, X-Mailer, From and To count as 3.
TEST(IsMessageStart, Samples) {
    struct {
        const char* what;
        std::string sample;
        bool expected;
    } cases[] = {
        {"three recognised lines and a blank line", "From: a\r\nTo: b\r\nSubject: c\r\n\r\nbody", true},
        {"only two", "From: a\r\nTo: b\r\n\r\nbody\r\n", false},
        {"unrecognised first line", "MIME-Version: 1.0\r\nFrom: a\r\nTo: b\r\nSubject: c\r\n\r\n", false},
        {"continuation and unrecognised lines among them",
         "Received: from x\r\n\tby y\r\nX-Mailer: m\r\nFrom: a\r\nTo: b\r\n\r\n", true},
        {"three lines of one name", "Received: 1\r\nReceived: 2\r\nreceived: 3\r\n\r\n", true},
        {"names in any case", "RETURN-PATH: <a@b>\r\nmessage-id: <1@b>\r\nDeLiVeRy-DaTe: now\r\n\r\n", true},
        {"no blank line in the sample", "From: a\r\nTo: b\r\nSubject: c\r\nbody\r\n", false},
        {"ends between CR and LF of the blank line", "From: a\r\nTo: b\r\nSubject: c\r\n\r", false},
        {"ends right after the last header", "From: a\r\nTo: b\r\nSubject: c\r\n", false},
        {"begins with a blank line", "\r\nFrom: a\r\nTo: b\r\nSubject: c\r\n\r\n", false},
        {"text before the header", "hello\r\nFrom: a\r\nTo: b\r\nSubject: c\r\n\r\n", false},
        {"first line is a continuation", " From: a\r\nTo: b\r\nSubject: c\r\n\r\n", false},
        {"no space after the first colon", "From:a\r\nTo: b\r\nSubject: c\r\nDate: d\r\n\r\n", false},
        {"lines that lack header form do not count", "From: a\r\nTo:b\r\nSubject:c\r\n\r\n", false},
        {"header lines after the first blank line do not count", "From: a\r\nTo: b\r\n\r\nSubject: c\r\n\r\n", false},
        {"LF-only lines", "From: a\nTo: b\nSubject: c\n\nbody\n", false},
        {"no line end at all", "From: a To: b Subject: c", false},
        {"a lone CR is part of the line", "From: a\rTo: b\r\nSubject: c\r\nDate: d\r\n\r\n", true},
        {"zero bytes in values", "From: a\0b\r\nTo: \0\r\nSubject: c\r\n\r\n\0\0"s, true},
        {"zero byte first", "\0From: a\r\nTo: b\r\nSubject: c\r\n\r\n"s, false},
        {"empty", "", false},
    };
    // 512 bounds where the first line's CR may stand; every sample here has a far shorter first
    // line.
    const TEmailParser parser;
    for (const auto& c : cases)
        EXPECT_EQ(parser.IsMessageStart(c.sample, 512), c.expected) << c.what;
}

// The first line's CR must stand at a 1-based position below the limit: "From: a\r\n" has its CR at 8.
TEST(IsMessageStart, FirstLineMustEndBeforeTheLimit) {
    const std::string sample = "From: a\r\nTo: b\r\nSubject: c\r\n\r\n";
    struct {
        uint32_t limit;
        bool expected;
    } cases[] = {{0, false}, {7, false}, {8, false}, {9, true}, {10, true}, {512, true}, {UINT32_MAX, true}};
    const TEmailParser parser;
    for (const auto& c : cases)
        EXPECT_EQ(parser.IsMessageStart(sample, c.limit), c.expected) << "limit " << c.limit;
}

TEST(SplitMessages, TextWithoutLinesGivesNothing) {
    // Without a single CR LF line no record is made; LF alone, lone CRs and LF before CR do not
    // count.
    const std::string texts[] = {"", "From: a\nTo: b\n\nbody\n", "From: a To: b", "From: a\rTo: b\r\r", "\n\r"};
    for (const std::string& text : texts)
        EXPECT_TRUE(Split(text).empty()) << testing::PrintToString(text);
}

TEST(SplitMessages, BackToBackMessages) {
    const std::string first = "From: alice\r\nTo: bob\r\nSubject: one\r\nDate: Mon\r\n\r\nHello\r\n\r\n";
    const std::string second = "Return-Path: <carol@x>\r\nFrom: carol\r\nSubject: two\r\n\r\nBye\r\n";
    // Filled beforehand, so the final comparison proves the vector is cleared first.
    std::vector<uint64_t> starts{99, 98, 97}; // replaced, not appended to
    const TEmailArray emails = Split(first + second, &starts);
    ASSERT_EQ(emails.size(), 2u);
    EXPECT_EQ(emails[0].From, " alice");
    EXPECT_EQ(emails[0].To, " bob");
    EXPECT_EQ(emails[0].Subject, " one");
    EXPECT_EQ(emails[0].Date, " Mon");
    // FullText runs from the record's first header byte up to the next record's start.
    EXPECT_EQ(emails[0].FullText, first);
    // The body starts at the blank line's CR LF, not after it.
    EXPECT_EQ(emails[0].Body, "\r\nHello\r\n\r\n");
    EXPECT_EQ(emails[1].From, " carol");
    // The second message has no To line, so that field stays empty.
    EXPECT_EQ(emails[1].To, "");
    EXPECT_EQ(emails[1].Subject, " two");
    EXPECT_EQ(emails[1].FullText, second);
    EXPECT_EQ(emails[1].Body, "\r\nBye\r\n");
    EXPECT_EQ(starts, (std::vector<uint64_t>{0, first.size()}));
}

TEST(SplitMessages, TextOutsideAnyLineBelongsToNoRecord) {
    // Neither a plain line nor "To:nospace" has header form, so nothing starts before the message.
    const std::string prefix = "some other text\r\n\r\nTo:nospace\r\n";
    const std::string message = "From: a\r\nTo: b\r\n\r\nbody\r\n";
    std::vector<uint64_t> starts;
    const TEmailArray emails = Split(prefix + message + "last line without end", &starts);
    ASSERT_EQ(emails.size(), 1u);
    // Trailing bytes with no CR LF are left out of the last record's text.
    EXPECT_EQ(emails[0].FullText, message);
    EXPECT_EQ(emails[0].Body, "\r\nbody\r\n");
    EXPECT_EQ(starts, std::vector<uint64_t>{prefix.size()});
}

TEST(SplitMessages, UnclosedHeaderBlockHasAnEmptyBody) {
    // The folded line belongs to X-Mailer, and Subject after it is still read.
    const std::string text = "From: a\r\nX-Mailer: m\r\n folded\r\nSubject: s\r\n";
    const TEmailArray emails = Split(text);
    ASSERT_EQ(emails.size(), 1u);
    EXPECT_EQ(emails[0].FullText, text);
    // The header block is never closed by a blank line, so the body stays empty.
    EXPECT_EQ(emails[0].Body, "");
    EXPECT_EQ(emails[0].Subject, " s");
}

TEST(SplitMessages, LastOfTwoSubjectLinesWins) {
    // All three lines sit in one header block, so none starts a record, and the later subject
    // overwrites the earlier one.
    const TEmailArray emails = Split("Subject: first\r\nFrom: a\r\nsubject: second\r\n\r\n");
    ASSERT_EQ(emails.size(), 1u);
    EXPECT_EQ(emails[0].Subject, " second");
}

TEST(SplitMessages, BodyLineWithARecognisedNameStartsARecord) {
    // After the blank line, an unrecognised name like X-Note stays in the body, while "to: ..."
    // with a recognised name cuts a new record even though it is alone.
    const std::string first = "From: a\r\n\r\nHi\r\nX-Note: unrecognised names never cut\r\n";
    const std::string second = "to: whom it may concern\r\nbye\r\n";
    const TEmailArray emails = Split(first + second);
    ASSERT_EQ(emails.size(), 2u);
    EXPECT_EQ(emails[0].FullText, first);
    EXPECT_EQ(emails[1].FullText, second);
    EXPECT_EQ(emails[1].To, " whom it may concern");
    // The second record never meets a blank line, so its body is empty.
    EXPECT_EQ(emails[1].Body, "");
}

TEST(SplitMessages, QuotedReplyStaysOneRecord) {
    const std::string header = "From: me\r\nTo: you\r\nSubject: Re: lunch\r\n";
    const std::string body =
        "\r\nYes.\r\n\r\n" + kMarker + "\r\nFrom: you\r\nSent: Monday\r\nTo: me\r\nSubject: lunch\r\n\r\nShall we?\r\n";
    const TEmailArray emails = Split(header + body);
    ASSERT_EQ(emails.size(), 1u);
    EXPECT_EQ(emails[0].From, " me");
    EXPECT_EQ(emails[0].To, " you");
    EXPECT_EQ(emails[0].Subject, " Re: lunch");
    EXPECT_EQ(emails[0].Body, body);
    EXPECT_EQ(emails[0].FullText, header + body);
}

TEST(SplitMessages, BlankLineAfterTheMarkerEndsTheQuotedSection) {
    // Here the blank line right after the marker closes the quoted section, so the next From line
    // cuts as usual.
    const std::string first = "From: me\r\nTo: you\r\n\r\nYes.\r\n> " + kMarker + "\r\n\r\n";
    const std::string second = "From: you\r\nTo: me\r\n\r\nShall we?\r\n";
    const TEmailArray emails = Split(first + second);
    ASSERT_EQ(emails.size(), 2u);
    EXPECT_EQ(emails[0].FullText, first);
    EXPECT_EQ(emails[1].FullText, second);
    EXPECT_EQ(emails[1].From, " you");
}

// The blank line closes the header block but leaves the quoted section open until the body's next blank line.
TEST(SplitMessages, MarkerInsideTheHeaderBlock) {
    // To and Subject follow the marker, so they are not stored; From: z stays in the body, and
    // only From: w, after the body's blank line, cuts.
    const std::string first = "From: a\r\n" + kMarker + "\r\nTo: q\r\nSubject: s\r\n\r\nbody\r\nFrom: z\r\n\r\n";
    const std::string second = "From: w\r\n\r\nmore\r\n";
    const TEmailArray emails = Split(first + second);
    ASSERT_EQ(emails.size(), 2u);
    EXPECT_EQ(emails[0].From, " a");
    EXPECT_EQ(emails[0].To, "");
    EXPECT_EQ(emails[0].Subject, "");
    EXPECT_EQ(emails[0].Body, "\r\nbody\r\nFrom: z\r\n\r\n");
    EXPECT_EQ(emails[0].FullText, first);
    EXPECT_EQ(emails[1].FullText, second);
}

TEST(SplitMessages, MarkerBeforeTheFirstMessage) {
    // A quoted section before any record keeps its own header lines from starting one, so the
    // first record begins at quoted.size().
    const std::string quoted = kMarker + "\r\nFrom: a\r\nTo: b\r\n\r\n";
    const std::string message = "From: c\r\nSubject: d\r\n\r\nx\r\n";
    std::vector<uint64_t> starts;
    const TEmailArray emails = Split(quoted + message, &starts);
    ASSERT_EQ(emails.size(), 1u);
    EXPECT_EQ(emails[0].From, " c");
    EXPECT_EQ(emails[0].FullText, message);
    EXPECT_EQ(starts, std::vector<uint64_t>{quoted.size()});
}

TEST(SplitMessages, ZeroBytesSurvive) {
    // Zero bytes in values and body must not end a field or the text early.
    const std::string text = "From: a\0b\r\nSubject: \0\r\n\r\nbo\0dy\r\n"s;
    const TEmailArray emails = Split(text);
    ASSERT_EQ(emails.size(), 1u);
    EXPECT_EQ(emails[0].From, " a\0b"s);
    EXPECT_EQ(emails[0].Subject, " \0"s);
    EXPECT_EQ(emails[0].Body, "\r\nbo\0dy\r\n"s);
    EXPECT_EQ(emails[0].FullText, text);
}

// A front end keeps its windows alive at the pump's points: the splitter passes one at least once per line, so no
// more than one line is cut between two, however long the text.
TEST(SplitMessages, ThePumpPassesAtLeastOncePerLine) {
    // Three 100000-byte lines check that a long line still counts for one pass, not per byte.
    const std::string longLine = std::string(100000, 'x') + "\r\n";
    std::string manyLines = "From: a\r\nTo: b\r\n\r\n";
    for (int k = 0; k < 3000; ++k)
        manyLines += "line " + std::to_string(k) + "\r\n";
    const std::string cases[] = {"", "no line end", "\r\n", "From: a\r\n\r\nbody\r\ntail", manyLines,
                                 "From: a\r\n\r\n" + longLine + longLine + longLine};
    for (const std::string& text : cases) {
        TCountingPump pump;
        CollectMessages(TEmailParser(), text, pump);
        // std::max asks for one pass even for texts with no CR LF line, such as the empty one.
        EXPECT_GE(pump.passes, std::max<uint64_t>(CrLfLines(text), 1)) << text.size() << " bytes";
    }
}

TEST(SplitMessages, EveryClosedBodyBeginsWithCrLf) {
    // Four records: the third holds From: d and its blank line, and Subject: e in its body starts
    // the fourth.
    const TEmailArray emails =
        Split("From: a\r\n\r\nx\r\nFrom: b\r\nTo: c\r\n\r\n\r\nFrom: d\r\n\r\nSubject: e\r\n\r\n");
    ASSERT_EQ(emails.size(), 4u);
    for (const TEmail& email : emails)
        EXPECT_EQ(email.Body.substr(0, 2), "\r\n");
}

// A record is handed on as soon as the next one starts (or the text ends), not after the whole text has been
// cut, so that a run of millions of tiny messages never sits in memory at once. The pump's points show how far the
// splitter had gone at each hand-over: the tiny records are all handed on before it goes through the long last one.
TEST(SplitMessages, EachRecordIsHandedOnWhenTheNextOneStarts) {
    // one is 30 bytes and tiny 9, so the second record starts at 30 and the seventh at 30 + 5 * 9
    // = 75.
    const std::string one = "From: a\r\nTo: b\r\nSubject: c\r\n\r\n";
    const std::string tiny = "To: a\r\n\r\n";
    std::string text = one;
    for (int k = 0; k < 5; ++k)
        text += tiny;
    const size_t last = text.size();
    text += "To: last\r\n\r\n";
    constexpr int kLastLines = 5000;
    for (int k = 0; k < kLastLines; ++k)
        text += "body line\r\n";
    TCountingPump pump;
    std::vector<uint64_t> pointsAtHandOver;
    std::vector<uint64_t> starts;
    // The callback gets a view of each record and its byte offset, and records how far the pump
    // had gone at that moment.
    TEmailParser().SplitMessages(text, pump, [&](const TEmailView& email, uint64_t start) {
        pointsAtHandOver.push_back(pump.Points());
        starts.push_back(start);
        // Record 1 is one, records 2 to 6 are tiny, and record 7 runs from last to the end of the
        // text.
        const size_t size = starts.size() == 1 ? one.size() : starts.size() <= 6 ? tiny.size() : text.size() - last;
        EXPECT_EQ(email.FullText, text.substr(start, size));
    });
    ASSERT_EQ(starts.size(), 7u);
    EXPECT_EQ(starts[1], one.size());
    EXPECT_EQ(starts[6], last);
    // The long last record alone must bring at least one point per body line.
    EXPECT_GE(pump.Points(), static_cast<uint64_t>(kLastLines));
    // The first six hand-overs must come before the pump went through the last record's 5000 body
    // lines; the seventh follows the end of the text and is left unchecked.
    for (size_t k = 0; k < 6; ++k)
        EXPECT_LT(pointsAtHandOver[k], pump.Points() - kLastLines) << "record " << k;
}
