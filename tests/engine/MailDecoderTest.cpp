// The reading view's decoding: transfer encodings, header words, parameters, HTML as text, the choice of text
// among parts, attachments, and malformed input falling back to the source. The real test mail of Python's test
// suite and messages in every charset are checked against Python's email package by mail_decoder_test.py.
#include "engine/CharsetConverter.h"
#include "engine/HtmlText.h"
#include "engine/JisTranscoding.h"
#include "engine/MailDecoder.h"
#include "engine/MimeHeader.h"
#include "engine/TransferDecoding.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using TEncoding = TTransferDecoding::TEncoding;

// Decodes into a fresh string, and hands back through damaged the count that Append returns (the
// undecodable input) only when a pointer is given.
std::string Decoded(TEncoding encoding, std::string_view text, size_t* damaged = nullptr) {
    std::string out;
    const size_t bad = TTransferDecoding::Append(encoding, text, out);
    if (damaged)
        *damaged = bad;
    return out;
}

TEST(TransferDecoding, UndoesEachEncodingAndCountsWhatItCouldNotRead) {
    struct TCase {
        TEncoding Encoding;
        std::string_view Encoded;
        std::string_view Expected;
        size_t Damaged;
    };
    // The count is the number of spots that could not be read, not a byte total. "SGVs*bG8=" and
    // "SGVs bG8=" each skip one stray character and still yield "Hello". "QUJD\r\nR" leaves one
    // letter short of a group, so the count is 1. "bad =ZZ and =4" keeps both broken escapes as
    // written, so the count is 2. Spaces before a quoted-printable line end are dropped, but "=20"
    // is kept as a space.
    const TCase cases[] = {
        {TEncoding::Base64, "SGVsbG8sIHdvcmxkIQ==", "Hello, world!", 0},
        {TEncoding::Base64, "SGVs\r\nbG8s\nIHdv \r\ncmxk\t\nIQ", "Hello, world!", 0}, // line breaks, no padding
        {TEncoding::Base64, "SGVs*bG8=", "Hello", 1},
        {TEncoding::Base64, "SGVs bG8=", "Hello", 1},
        {TEncoding::Base64, "QQ==QkM=", "ABC", 0},      // two encoded pieces joined after padding
        {TEncoding::Base64, "QUJD\r\nR", "ABC", 1},     // cut off one letter into a group
        {TEncoding::Base64, "", "", 0},
        {TEncoding::QuotedPrintable, "caf=C3=A9 =3D ok", "caf\xc3\xa9 = ok", 0},
        {TEncoding::QuotedPrintable, "soft=\r\nbreak=  \nhere", "softbreakhere", 0},
        {TEncoding::QuotedPrintable, "padded   \r\nline=20\r\n", "padded\r\nline \r\n", 0},
        {TEncoding::QuotedPrintable, "bad =ZZ and =4", "bad =ZZ and =4", 2},
        {TEncoding::QuotedPrintable, "cut at the end=", "cut at the end", 0}, // a truncated soft break
        {TEncoding::QuotedPrintable, "lower =c3=a9", "lower \xc3\xa9", 0},
        {TEncoding::Identity, "8bit \xff bytes", "8bit \xff bytes", 0},
    };
    for (const TCase& c : cases) {
        size_t damaged = 0;
        EXPECT_EQ(Decoded(c.Encoding, c.Encoded, &damaged), c.Expected) << c.Encoded;
        EXPECT_EQ(damaged, c.Damaged) << c.Encoded;
        // DecodedSize must predict the decoded length without producing the output, for example 13
        // for "SGVsbG8sIHdvcmxkIQ==", and it must agree even for damaged input.
        EXPECT_EQ(TTransferDecoding::DecodedSize(c.Encoding, c.Encoded), c.Expected.size()) << c.Encoded;
    }
    // Names are matched ignoring case and surrounding spaces. Any name that is not recognized,
    // "8bit" and "x-uuencode" included, falls back to Identity.
    EXPECT_EQ(TTransferDecoding::Parse(" Base64 "), TEncoding::Base64);
    EXPECT_EQ(TTransferDecoding::Parse("Quoted-Printable"), TEncoding::QuotedPrintable);
    EXPECT_EQ(TTransferDecoding::Parse("8bit"), TEncoding::Identity);
    EXPECT_EQ(TTransferDecoding::Parse("x-uuencode"), TEncoding::Identity);
}

// The result says only whether the label was recognized; an unknown label still yields text.
// "caf\xe9", which is not valid UTF-8, is read as a single-byte charset, while "\xd0\x9f", which
// is valid UTF-8, is kept unchanged. An empty label counts as known.
TEST(CharsetConverter, ConvertsInHouseAndFallsBackForTheUnknown) {
    struct TCase {
        std::string_view Charset;
        std::string_view Bytes;
        std::string_view Utf8;
        bool Known;
    };
    const TCase cases[] = {
        {"UTF-8", "Gr\xc3\xbc\xc3\x9f" "e", "Gr\xc3\xbc\xc3\x9f" "e", true},
        {"utf8", "bad \xff\xc3", "bad \xef\xbf\xbd\xef\xbf\xbd", true},
        {"utf-8", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", true}, // a surrogate is no text
        {"ISO-8859-1", "caf\xe9", "caf\xc3\xa9", true},
        {"iso_8859-1:1987", "\xe9", "\xc3\xa9", true},
        {"windows-1252", "\x80\x93\x9f", "\xe2\x82\xac\xe2\x80\x9c\xc5\xb8", true},
        {"us-ascii", "Gr\xc3\xbc\xc3\x9f" "e", "Gr\xc3\xbc\xc3\x9f" "e", true}, // 8-bit UTF-8 under an ASCII label
        {"", "caf\xe9", "caf\xc3\xa9", true},                                     // undeclared, not UTF-8
        {"x-no-such-charset", "caf\xe9", "caf\xc3\xa9", false},
        {"x-no-such-charset", "\xd0\x9f", "\xd0\x9f", false},
        {"a-charset-name-longer-than-any-in-the-table", "ok", "ok", false},
        {"KOI8-R", "\xf0\xd2\xc9\xd7\xc5\xd4", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", true},
        {"windows-1251", "\xcf\xf0\xe8", "\xd0\x9f\xd1\x80\xd0\xb8", true},
        {"Shift_JIS", "\x93\xfa\x96\x7b", "\xe6\x97\xa5\xe6\x9c\xac", true},
        {"ISO-2022-JP", "\x1b$BF|K\\\x1b(B", "\xe6\x97\xa5\xe6\x9c\xac", true},
        {"ISO-8859-16", "\xaa\xba", "\xc8\x98\xc8\x99", true}, // Ș ș: a table of our own, Windows has none
        {"iso-8859-14", "\xa1", "\xe1\xb8\x82", true},
    };
    // Appended after what the string holds already.
    for (const TCase& c : cases) {
        // The "[" already in the string checks that conversion appends after existing content
        // rather than replacing it.
        std::string out = "[";
        EXPECT_EQ(TCharsetConverter::AppendUtf8(c.Charset, c.Bytes, out), c.Known) << c.Charset;
        EXPECT_EQ(out.substr(0, 1), "[") << c.Charset;
        EXPECT_EQ(out.substr(1), c.Utf8) << c.Charset;
    }
}

TEST(CharsetConverter, GivesUtf16ForTheWindowsControls) {
    // One to four byte UTF-8 sequences are checked; the four-byte emoji becomes a surrogate pair,
    // and a stray 0xff becomes U+FFFD.
    EXPECT_EQ(TCharsetConverter::ToUtf16("a\xc3\xa9\xe6\x9d\xb1\xf0\x9f\x98\x80\xff"),
              std::u16string(u"a\u00e9\u6771\U0001F600\uFFFD"));
}

TEST(JisTranscoding, RewritesIso2022JpAndEucJpAsShiftJis) {
    // 日本語のテキスト ｶﾀｶﾅ ABC in each form (as Python's codecs write them).
    const std::string_view shiftJis = "\x93\xfa\x96{\x8c\xea\x82\xcc\x83" "e\x83L\x83X\x83g \xb6\xc0\xb6\xc5 ABC";
    // The EUC-JP and ISO-2022-JP forms of one text, half-width katakana included, must both give
    // the same Shift_JIS bytes.
    EXPECT_EQ(TJisTranscoding::EucJpToShiftJis("\xc6\xfc\xcb\xdc\xb8\xec\xa4\xce\xa5\xc6\xa5\xad\xa5\xb9\xa5\xc8 "
                                               "\x8e\xb6\x8e\xc0\x8e\xb6\x8e\xc5 ABC"),
              shiftJis);
    EXPECT_EQ(TJisTranscoding::Iso2022JpToShiftJis("\x1b$BF|K\\8l$N%F%-%9%H\x1b(B \x1b(I6@6E\x1b(B ABC"), shiftJis);
    struct TCase {
        std::string_view Input;
        std::string_view Expected;
    };
    // Each sequence that cannot be carried over becomes the fixed pair "\x81\xac", while a lone
    // escape byte with nothing after it is kept as it is.
    const TCase iso[] = {
        {"\x1b$BF|\r\nabc", "\x93\xfa\r\nabc"},      // a line end leaves the double-byte set
        {"\x1b$BF", "\x81\xac"},                         // cut off inside a pair
        {"\x1b$(DF|\x1b(B!", "\x81\xac!"},              // JIS X 0212: no Shift_JIS form
        {"\x1b$B\x7f\x7f", "\x81\xac"},                // no JIS X 0208 pair
        {"\x1b", "\x1b"},
    };
    for (const TCase& c : iso)
        EXPECT_EQ(TJisTranscoding::Iso2022JpToShiftJis(c.Input), c.Expected) << c.Input;
    // An 0x8f-led three-byte code, the stray 0xff and the lone trailing 0xc6 each turn into the
    // "\x81\xac" pair, while the plain "x" passes through.
    EXPECT_EQ(TJisTranscoding::EucJpToShiftJis("\x8f\xb0\xa1x\xff\xc6"), "\x81\xacx\x81\xac\x81\xac");
}

TEST(MimeHeader, DecodesWordsAndParameters) {
    struct TCase {
        std::string_view Raw;
        std::string_view Decoded;
    };
    // White space between two encoded words, folded line breaks included, is dropped, but it is
    // kept next to ordinary text. The halves of the triangle character join into one sequence, so
    // the bytes of adjacent words are concatenated before conversion. Malformed or unterminated
    // words stay exactly as written.
    const TCase words[] = {
        {"=?UTF-8?B?R3LDvMOfZQ==?=", "Gr\xc3\xbc\xc3\x9f" "e"},
        {"=?iso-8859-1?q?caf=E9_au_lait?=", "caf\xc3\xa9 au lait"},
        {"=?utf-8?q?a?= =?utf-8?q?b?=", "ab"},             // white space between words dropped
        {"=?utf-8?q?a?=\r\n\t=?utf-8?q?b?=", "ab"},
        {"x =?utf-8?q?a?= y", "x a y"},                      // kept next to ordinary text
        {"=?UTF-8?B?4pY=?= =?UTF-8?B?sw==?=", "\xe2\x96\xb3"}, // a character split between two words
        {"=?utf-8*en?Q?lang?=", "lang"},
        {"=?koi8-r?B?8NLJ18XU?=", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
        {"=?bogus?Q?caf=E9?=", "caf\xc3\xa9"},                // unknown charset: Windows-1252 reading
        {"=?utf-8?x?not a word?=", "=?utf-8?x?not a word?="},
        {"=?utf-8?q?unterminated", "=?utf-8?q?unterminated"},
        {"Grete M\xc3\xbcller", "Grete M\xc3\xbcller"},       // raw UTF-8 in a header
        {"Grete M\xfcller", "Grete M\xc3\xbcller"},           // raw Latin-1 in a header
    };
    for (const TCase& c : words)
        EXPECT_EQ(TMimeHeader::DecodeWords(c.Raw), c.Decoded) << c.Raw;

    // The header mixes CR LF and LF line ends. "from : Ann" has a space before its colon.
    const std::string_view header = "Subject: one\r\n two\r\nfrom : Ann\nX: y\r\n";
    // The name is matched ignoring case, and a folded continuation line is joined by dropping its
    // line break and keeping the leading space.
    EXPECT_EQ(TMimeHeader::Field(header, "SUBJECT"), "one two");
    EXPECT_EQ(TMimeHeader::Field(header, "From"), "Ann");
    // A field that is absent gives an empty string.
    EXPECT_EQ(TMimeHeader::Field(header, "To"), "");

    struct TParameterCase {
        std::string_view Value;
        std::string_view Name;
        std::string_view Expected;
    };
    // filename* takes precedence over filename, whichever comes first. Numbered pieces are joined
    // by index, not by their order in the value, and only an encoded first piece carries the
    // charset. Encoded words inside a quoted value are decoded. An unclosed quote takes the rest
    // of the value.
    const TParameterCase parameters[] = {
        {"attachment; filename=\"a \\\"b\\\".pdf\"", "filename", "a \"b\".pdf"},
        {"attachment; FileName=plain.txt", "filename", "plain.txt"},
        {"attachment; filename*=UTF-8''%E2%82%AC%20rates.pdf", "filename", "\xe2\x82\xac rates.pdf"},
        {"attachment; filename*=iso-8859-1'en'caf%E9.txt; filename=old.txt", "filename", "caf\xc3\xa9.txt"},
        {"attachment; filename*1=\"two\"; filename*0=\"one-\"", "filename", "one-two"},
        {"attachment; filename*0*=utf-8''%C3%A9t%C3%A9; filename*1=\".doc\"", "filename", "\xc3\xa9t\xc3\xa9.doc"},
        {"image/png; name=\"=?UTF-8?B?0YTQvtGC0L4ucG5n?=\"", "name", "\xd1\x84\xd0\xbe\xd1\x82\xd0\xbe.png"},
        {"text/plain; charset=\"utf-8\"; format=flowed", "format", "flowed"},
        {"text/plain; name=", "name", ""},
        {"text/plain; name=\"unclosed", "name", "unclosed"},
        {"text/plain", "name", ""},
    };
    for (const TParameterCase& c : parameters)
        EXPECT_EQ(TMimeHeader::Parameter(c.Value, c.Name), c.Expected) << c.Value;
    // Gives the type alone: trimmed, lowercased, with parameters dropped.
    EXPECT_EQ(TMimeHeader::MainValue(" Text/HTML ; charset=x"), "text/html");
}

TEST(HtmlText, ReadsAsTextWithBreaksAndEntities) {
    struct TCase {
        std::string_view Html;
        std::string_view Text;
    };
    // Head contents, style and script are dropped, but a title outside a head is kept as text.
    // Paragraphs end in a blank line, br gives a line break, list items get a bullet, cells are
    // joined by a space and rows by a line break. White space collapses except inside pre. Unknown
    // entities and a bare "&" stay literal, and &#128; reads as the euro sign. A "<" that opens no
    // tag is text, a ">" inside a quoted attribute does not end the tag, and an unfinished tag at
    // the end is dropped.
    const TCase cases[] = {
        {"<p>One</p><p>Two<br>Three</p>", "One\n\nTwo\nThree"},
        {"<html><head><title>T</title><style>p{x}</style></head><body>Hi<script>var a='<p>';</script> there",
         "Hi there"},
        {"a&amp;b &lt;c&gt; &eacute;&#233;&#xE9; &euro;&#128; &bogus; &", "a&b <c> \xc3\xa9\xc3\xa9\xc3\xa9 "
                                                                         "\xe2\x82\xac\xe2\x82\xac &bogus; &"},
        {"<ul><li>x</li><li>y</li></ul>", "\xe2\x80\xa2 x\n\xe2\x80\xa2 y"},
        {"a\r\n   b\t\tc", "a b c"},
        {"<pre>a\n  b</pre>c", "a\n  b\n\nc"},
        {"<!-- <p>hidden</p> -->shown", "shown"},
        {"x < y and <a href=\"q>r\">link</a>", "x < y and link"},
        {"<div>unclosed <b", "unclosed"},
        {"<title>no end<p>text", "no end\n\ntext"},
        {"<head><meta x></head><body>in body", "in body"},
        {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a b\nc"},
    };
    for (const TCase& c : cases) {
        std::string out;
        THtmlText::AppendText(c.Html, out);
        EXPECT_EQ(out, c.Text) << c.Html;
    }
    // Both meta forms are found, the http-equiv content and the charset attribute, with the tag
    // name in any case. "charset=" in ordinary text does not count.
    EXPECT_EQ(THtmlText::MetaCharset("<html><META http-equiv=Content-Type content='text/html; charset=koi8-r'>"),
              "koi8-r");
    EXPECT_EQ(THtmlText::MetaCharset("<meta charset=\"utf-8\">"), "utf-8");
    EXPECT_EQ(THtmlText::MetaCharset("<p>charset=x</p>"), "");
}

// A message made of header lines and a body, with CR LF line ends.
std::string Mail(std::string_view header, std::string_view body) {
    std::string text;
    // Header, then the empty line, then body, with each "\n" written as CR LF; Mail("A: b\n", "x")
    // gives "A: b\r\n\r\nx".
    for (const std::string_view part : {header, std::string_view("\n"), body})
        for (const char c : part) {
            if (c == '\n')
                text += '\r';
            text += c;
        }
    return text;
}

TEST(MailDecoder, ChoosesTheTextAsAMailReaderDoes) {
    struct TCase {
        const char* What;
        std::string Text;
        std::string_view Expected;
        bool FromHtml;
        unsigned Problems;
    };
    // Trailing line ends are trimmed, so "\nHello\n\n" gives "Hello". In alternative, plain text
    // wins and HTML is used only when it is alone. Mixed joins its inline text parts with a blank
    // line and skips preamble and epilogue. When the structure breaks, the body is shown as stored
    // and kBadStructure is set. An inline message/rfc822 part gets a separator line. Flowed text
    // is unwrapped (with delsp=yes a trailing space is deleted too), and zero bytes are removed.
    // The digest case passes its length, 68, because the literal holds zero bytes.
    const TCase cases[] = {
        {"plain, not MIME", Mail("Subject: s\n", "\nHello\n\n"), "Hello", false, 0},
        {"quoted-printable UTF-8",
         Mail("Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n",
              "Gr=C3=BC=C3=9Fe, M=\nax\n"),
         "Gr\xc3\xbc\xc3\x9f" "e, Max", false, 0},
        {"alternative: plain preferred",
         Mail("Content-Type: multipart/alternative; boundary=b\n",
              "--b\nContent-Type: text/html\n\n<p>html</p>\n--b\nContent-Type: text/plain\n\nplain\n--b--\n"),
         "plain", false, 0},
        {"alternative: html when alone",
         Mail("Content-Type: multipart/alternative; boundary=b\n",
              "--b\nContent-Type: text/html; charset=iso-8859-1\nContent-Transfer-Encoding: base64\n\n"
              "PHA+Y2Fm6TwvcD4=\n--b--\n"),
         "caf\xc3\xa9", true, 0},
        {"related html inside alternative",
         Mail("Content-Type: multipart/alternative; boundary=\"o\"\n",
              "--o\nContent-Type: multipart/related; boundary=\"i\"\n\n--i\nContent-Type: text/html\n\n<b>rich</b>\n"
              "--i\nContent-Type: image/png\n\nPNG\n--i--\n--o--\n"),
         "rich", true, 0},
        {"mixed: every inline text part",
         Mail("Content-Type: multipart/mixed; boundary=b\n",
              "preamble\n--b\n\none\n--b\nContent-Type: text/plain\n\ntwo\n--b--\nepilogue\n"),
         "one\n\ntwo", false, 0},
        {"LF line ends", "Content-Type: multipart/mixed; boundary=b\n\n--b\n\nlf text\n--b--\n", "lf text", false, 0},
        {"html entity and meta charset",
         Mail("Content-Type: text/html\n", "<meta charset=windows-1251><p>\xcf\xf0\xe8 &amp;</p>"),
         "\xd0\x9f\xd1\x80\xd0\xb8 &", true, 0},
        {"unknown charset", Mail("Content-Type: text/plain; charset=x-martian\n", "caf\xe9"), "caf\xc3\xa9", false,
         TMailDecoder::kBadCharset},
        {"bad base64 shown as stored",
         Mail("Content-Type: text/plain\nContent-Transfer-Encoding: base64\n", "this is not base64 at all!!!\n"),
         "this is not base64 at all!!!", false, TMailDecoder::kBadEncoding},
        {"missing boundary parameter", Mail("Content-Type: multipart/mixed\n", "just text"), "just text", false,
         TMailDecoder::kBadStructure},
        {"boundary never found", Mail("Content-Type: multipart/mixed; boundary=zz\n", "--b\n\nbody\n"),
         "--b\n\nbody", false, TMailDecoder::kBadStructure},
        {"only the closing delimiter", Mail("Content-Type: multipart/alternative; boundary=b\n", "pre\n--b--\n"), "",
         false, TMailDecoder::kBadStructure},
        {"unterminated part", Mail("Content-Type: multipart/mixed; boundary=b\n", "--b\n\ncut off"), "cut off",
         false, TMailDecoder::kBadStructure},
        {"header cut off", "Subject: only a header", "", false, 0},
        {"empty", "", "", false, 0},
        {"inline forwarded message",
         Mail("Content-Type: multipart/mixed; boundary=b\n",
              "--b\n\nsee below\n--b\nContent-Type: message/rfc822\n\nFrom: x@y\nSubject: inner\n\ninner text\n"
              "--b--\n"),
         "see below\n\n-------- Attached message --------\nFrom: x@y\nSubject: inner\n\ninner text", false, 0},
        {"format=flowed",
         Mail("Content-Type: text/plain; format=flowed; delsp=no\n", "one \ntwo\n From stuffed\n-- \nsig"),
         "one two\nFrom stuffed\n-- \nsig", false, 0},
        {"format=flowed, delsp=yes", Mail("Content-Type: text/plain; format=flowed; delsp=yes\n", "con \ntinued\n"),
         "continued", false, 0},
        {"zero bytes in a forwarded message's header",
         std::string("Content-Type: multipart/digest; boundary=B\n\n--B\n\nTo: a\0b\n\nx\0y\n--B--\n", 68),
         "-------- Attached message --------\nTo: ab\n\nxy", false, 0},
        {"mbox envelope line", "From someone Tue Dec  1 10:00:00 2026\nSubject: s\n\ntext\n", "text", false, 0},
    };
    // Problems is compared as a whole bit set, so no flag other than the expected one may appear.
    for (const TCase& c : cases) {
        const TDecodedMail mail = TMailDecoder::Decode(c.Text);
        EXPECT_EQ(mail.Text, c.Expected) << c.What;
        EXPECT_EQ(mail.TextFromHtml, c.FromHtml) << c.What;
        EXPECT_EQ(mail.Problems, c.Problems) << c.What;
    }
}

TEST(MailDecoder, ListsAttachmentsWithNamesSizesAndBytes) {
    // One text body followed by four attachments. The PDF's name in Content-Type is overridden by
    // filename* in Content-Disposition, notes.txt takes its name only from Content-Type, the GIF
    // has no name at all, and a forwarded message is marked as an attachment.
    const std::string text = Mail(
        "From: =?utf-8?q?J=C3=BCrgen?= <j@example.de>\nTo: a@b\nCc: c@d\nDate: Tue, 1 Dec 2026 10:00:00 +0000\n"
        "Subject: =?utf-8?B?0J7RgtGH0ZHRgg==?=\nContent-Type: multipart/mixed; boundary=\"=_outer\"\n",
        "--=_outer\nContent-Type: text/plain; charset=utf-8\n\nSee attached.\n"
        "--=_outer\nContent-Type: application/pdf; name=\"old.pdf\"\n"
        "Content-Disposition: attachment; filename*=utf-8''%E2%82%AC.pdf\nContent-Transfer-Encoding: base64\n\n"
        "JVBERi0xLjQK\nAAEC/w==\n"
        "--=_outer\nContent-Type: text/plain; name=notes.txt\nContent-Disposition: attachment\n"
        "Content-Transfer-Encoding: quoted-printable\n\nnote=3D1\n"
        "--=_outer\nContent-Type: image/gif\n\nGIF89a\n"
        "--=_outer\nContent-Type: message/rfc822\nContent-Disposition: attachment\n\nSubject: Fwd\n\nbody\n"
        "--=_outer--\n");
    const TDecodedMail mail = TMailDecoder::Decode(text);
    EXPECT_EQ(mail.From, "J\xc3\xbcrgen <j@example.de>");
    EXPECT_EQ(mail.To, "a@b");
    EXPECT_EQ(mail.Cc, "c@d");
    EXPECT_EQ(mail.Date, "Tue, 1 Dec 2026 10:00:00 +0000");
    EXPECT_EQ(mail.Subject, "\xd0\x9e\xd1\x82\xd1\x87\xd1\x91\xd1\x82");
    EXPECT_EQ(mail.Text, "See attached.");
    EXPECT_EQ(mail.Problems, 0u);
    struct TExpected {
        std::string_view Name;
        std::string_view Type;
        std::string_view Bytes;
    };
    // The text part is not listed as an attachment. A forwarded message with no file name is named
    // from its Subject plus ".eml", and a GIF with no name gets an empty one. The bytes are
    // transfer-decoded and exclude the line break before the next boundary: 12 base64 letters give
    // 9 bytes and "AAEC/w==" gives 4, for a total of 13.
    const TExpected expected[] = {
        {"\xe2\x82\xac.pdf", "application/pdf", std::string_view("%PDF-1.4\n\x00\x01\x02\xff", 13)},
        {"notes.txt", "text/plain", "note=1"},
        {"", "image/gif", "GIF89a"},
        {"Fwd.eml", "message/rfc822", "Subject: Fwd\r\n\r\nbody"},
    };
    ASSERT_EQ(mail.Attachments.size(), std::size(expected));
    for (size_t k = 0; k < std::size(expected); ++k) {
        const TMailAttachment& a = mail.Attachments[k];
        EXPECT_EQ(a.Name, expected[k].Name);
        EXPECT_EQ(a.Type, expected[k].Type);
        // AttachmentBytes reads again from the full message text, so the record must be used with
        // the text it was decoded from.
        EXPECT_EQ(TMailDecoder::AttachmentBytes(text, a), expected[k].Bytes) << a.Name;
        EXPECT_EQ(a.Size, expected[k].Bytes.size()) << a.Name;
    }
    // Raw 8-bit header text in the charset the message declares for its body, as old mailers wrote it.
    const TDecodedMail koi8 = TMailDecoder::Decode(
        Mail("Subject: \xf0\xd2\xc9\xd7\xc5\xd4 =?utf-8?q?=C3=A9?=\nContent-Type: text/plain; charset=koi8-r\n", "x"));
    // The raw bytes are read in the body's KOI8-R charset, while the encoded word in the same
    // header is still decoded by its own UTF-8 label.
    EXPECT_EQ(koi8.Subject, "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xc3\xa9");
    // An attachment record used with a shorter text reads what is there, never past its end.
    EXPECT_EQ(TMailDecoder::AttachmentBytes("short", mail.Attachments[0]), "");
}

TEST(MailDecoder, DecodesAStoredFieldForTheList) {
    // Surrounding spaces and the line end are trimmed, the inner tab is kept, and the raw 0xfc
    // byte is read as Latin-1.
    EXPECT_EQ(TMailDecoder::DecodeField(" =?utf-8?q?Gr=C3=BC=C3=9Fe?= aus\tZ\xfcrich \r\n"),
              "Gr\xc3\xbc\xc3\x9f" "e aus\tZ\xc3\xbcrich");
    // The length 4 keeps the zero byte in the string, and the decoding removes it.
    EXPECT_EQ(TMailDecoder::DecodeField(std::string(" a\0b", 4)), "ab");
    EXPECT_EQ(TMailDecoder::DecodeField(""), "");
}

TEST(MailDecoder, NestingAndHugeLinesNeverBreakIt) {
    // 20 levels of multipart around the text, then deeper than the limit.
    for (const int levels : {20, TMailDecoder::kMaxDepth + 5}) {
        // Each level opens inside its parent's boundary and declares the next one, so level k sits
        // under "--b(k-1)". The text is in the innermost part, and the closing delimiters run from
        // the innermost level out.
        std::string header = "Content-Type: multipart/mixed; boundary=b0\n";
        std::string body;
        for (int k = 1; k <= levels; ++k)
            body += "--b" + std::to_string(k - 1) + "\nContent-Type: multipart/mixed; boundary=b" +
                    std::to_string(k) + "\n\n";
        body += "--b" + std::to_string(levels) + "\nContent-Type: text/plain\n\ndeep text\n";
        for (int k = levels; k >= 0; --k)
            body += "--b" + std::to_string(k) + "--\n";
        const TDecodedMail mail = TMailDecoder::Decode(Mail(header, body));
        if (levels == 20) {
            EXPECT_EQ(mail.Text, "deep text");
            EXPECT_EQ(mail.Problems, 0u);
        } else {
            // Past kMaxDepth the kTooDeep flag must be set, and the test expects exactly one
            // attachment.
            EXPECT_NE(mail.Problems & TMailDecoder::kTooDeep, 0u);
            EXPECT_EQ(mail.Attachments.size(), 1u);
        }
    }
    // A 1 MiB line in a quoted-printable body and in a header.
    const std::string longLine(1 << 20, 'x');
    const TDecodedMail mail = TMailDecoder::Decode(
        Mail("Subject: " + longLine + "\nContent-Transfer-Encoding: quoted-printable\n", longLine + "=\n"));
    // The soft break at the end of the body is removed, so the text length equals the line length.
    EXPECT_EQ(mail.Text.size(), longLine.size());
    EXPECT_EQ(mail.Subject.size(), longLine.size());
}

TEST(MailDecoder, SafeFileNames) {
    struct TCase {
        std::string_view Name;
        std::string_view Safe;
    };
    const TCase cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../etc/passwd", "passwd"},
        {"C:\\Windows\\evil.exe", "evil.exe"},
        {"a:b*c?.txt", "a_b_c_.txt"},
        {"trailing dots... ", "trailing dots"},
        {"con.txt", "_con.txt"},
        {"LPT1", "_LPT1"},
        {"", "attachment"},
        {"..", "attachment"},
        {"\xd1\x84\xd0\xbe\xd1\x82\xd0\xbe.png", "\xd1\x84\xd0\xbe\xd1\x82\xd0\xbe.png"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TMailDecoder::SafeFileName(c.Name), c.Safe) << c.Name;
    // A 300-byte name is cut to at most 200 bytes.
    EXPECT_LE(TMailDecoder::SafeFileName(std::string(300, 'a')).size(), 200u);
}

} // namespace
