// The mailbox entry of a message: its "From " line from the sender and date, and its text escaped so that an
// mboxrd reader gets it back byte for byte.
#include "engine/MboxWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What an mboxrd reader does with an entry: drops the "From " line and the separating blank line, and takes one
// '>' off every line of '>'s followed by "From ".
std::string ReadBack(const std::string& entry) {
    std::string text = entry.substr(entry.find('\n') + 1);
    text.pop_back();
    std::string out;
    for (size_t line = 0; line < text.size();) {
        size_t end = text.find('\n', line);
        end = end == std::string::npos ? text.size() : end + 1;
        size_t quotes = line;
        while (quotes < end && text[quotes] == '>')
            ++quotes;
        const bool escaped = quotes > line && text.compare(quotes, 5, "From ") == 0;
        out.append(text, line + (escaped ? 1 : 0), end - line - (escaped ? 1 : 0));
        line = end;
    }
    return out;
}

TEST(MboxWriter, SeparatorLineNamesTheSenderAndTheDateInUtc) {
    struct TCase {
        const char* From;
        const char* Date;
        const char* Line;
    } cases[] = {
        {" Ann <ann@example.org>", " Tue, 1 Dec 2026 10:00:00 +0000", "From ann@example.org Tue Dec  1 10:00:00 2026\n"},
        {" \"Smith, Bob\" <bob@example.org>, carol@example.org", " Thu, 31 Dec 2026 23:30:00 -0100",
         "From bob@example.org Fri Jan  1 00:30:00 2027\n"},
        {" dave@example.org (Dave)", " 29 Feb 2024 12:00 +0200", "From dave@example.org Thu Feb 29 10:00:00 2024\n"},
        {" eve@example.org,", " Sun, 9 Sep 2001 01:46:40 GMT", "From eve@example.org Sun Sep  9 01:46:40 2001\n"},
        {" Nobody", " not a date", "From MAILER-DAEMON Thu Jan  1 00:00:00 1970\n"},
        {" <a b@example.org>", " 1 Jan 1969 00:00:00 +0000", "From ab@example.org Wed Jan  1 00:00:00 1969\n"},
        {"", "", "From MAILER-DAEMON Thu Jan  1 00:00:00 1970\n"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TMboxWriter::SeparatorLine(c.From, c.Date), c.Line) << c.From << " /" << c.Date;
}

TEST(MboxWriter, EntryEscapesFromLinesAndReadsBackByteForByte) {
    const std::string texts[] = {
        "From: a@b\r\nSubject: x\r\n\r\nFrom here on\r\n>From quoted\r\n>>From twice\r\nFromage\r\n>From\r\n",
        "From: a@b\n\nLF only, no final line end\nFrom the end",
        "From: a@b\r\n\r\n\r\n\r\n",
        "From: a@b\r\n\r\nBinary \0 and \xff bytes\r\n",
    };
    for (const std::string& text : texts) {
        TEmailView email;
        email.From = " a@b";
        email.FullText = text;
        std::string entry = "earlier entry\n\n";
        TMboxWriter::AppendEntry(email, entry);
        ASSERT_EQ(entry.rfind("earlier entry\n\nFrom a@b ", 0), 0u);
        entry.erase(0, 15);
        EXPECT_EQ(entry.substr(entry.size() - 2), "\n\n");
        std::string expected = text;
        if (expected.back() != '\n')
            expected += '\n'; // a last line without its end gets one
        EXPECT_EQ(ReadBack(entry), expected);
        // No line of the entry's text begins with "From " (a reader would take it for the next message).
        EXPECT_EQ(entry.find("\nFrom "), std::string::npos);
    }
}

} // namespace
