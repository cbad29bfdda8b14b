// Decoding one 1 MiB message for the reading view (the target: under 50 ms), in the shapes that cost most:
// a mixed message (quoted-printable UTF-8 text, a base64 HTML alternative, a base64 attachment), one large HTML
// part, and a KOI8-R text that goes through the system's conversion. Baseline in the same run: one pass of
// memchr over the same text's lines, copying each (the least any decoder does).
#include "engine/MailDecoder.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>

namespace {

constexpr size_t kMessageBytes = 1 << 20;

// Turns every three bytes into four characters, padding a short last group with '='. For example,
// the single byte 0x4D gives v = 0x4D0000, hence "TQ==". A line break follows every 19 groups (76
// characters), and one more always ends the text, so an input that is a multiple of 57 bytes ends
// in an empty line.
std::string Base64(const std::string& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t column = 0;
    for (size_t k = 0; k < bytes.size(); k += 3) {
        const uint32_t a = static_cast<unsigned char>(bytes[k]);
        const uint32_t b = k + 1 < bytes.size() ? static_cast<unsigned char>(bytes[k + 1]) : 0;
        const uint32_t c = k + 2 < bytes.size() ? static_cast<unsigned char>(bytes[k + 2]) : 0;
        const uint32_t v = (a << 16) | (b << 8) | c;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += k + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
        out += k + 2 < bytes.size() ? alphabet[v & 63] : '=';
        // The column grows only in steps of 4, so it hits 76 exactly and never steps past it.
        if ((column += 4) == 76) {
            out += "\r\n";
            column = 0;
        }
    }
    return out + "\r\n";
}

// Words with some accented and non-Latin ones, in lines of about 70 bytes.
std::string Utf8Words(std::mt19937& random, size_t bytes) {
    // The literal is split after the escapes so that 'e' is not read as one more hex digit of
    // \x9f.
    const char* words[] = {"the", "report", "Gr\xc3\xbc\xc3\x9f" "e", "caf\xc3\xa9", "\xd0\xbc\xd0\xb8\xd1\x80",
                           "meeting", "\xe6\x9d\xb1\xe4\xba\xac", "figures", "and", "Monday", "delivery"};
    std::string text;
    // A whole line of ten words is added before the size is checked again, so the text may run
    // past `bytes` by up to one line.
    while (text.size() < bytes) {
        for (int k = 0; k < 10; ++k)
            text.append(words[random() % std::size(words)]).append(" ");
        text += "\r\n";
    }
    return text;
}

// Escapes each byte from 0x80 up, and '=', as =XX, and passes line ends through while resetting
// the column. The soft break is checked before each byte. For example, at column 72 an escape
// brings it to 75, and the next byte then breaks first, so no line is longer than 75 characters
// plus the '='.
std::string QuotedPrintable(const std::string& text) {
    std::string out;
    size_t column = 0;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '\r' || c == '\n') {
            out += c;
            column = 0;
            continue;
        }
        if (column > 72) {
            out += "=\r\n";
            column = 0;
        }
        if (b >= 0x80 || c == '=') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "=%02X", b);
            out += hex;
            column += 3;
        } else {
            out += c;
            ++column;
        }
    }
    return out;
}

// Each paragraph carries nested tags, named and numeric entities, a link, and at least one whole
// line of Utf8Words. Paragraphs are added until `bytes` is passed.
std::string Html(std::mt19937& random, size_t bytes) {
    std::string html = "<html><head><style>p { color: red }</style></head><body>";
    while (html.size() < bytes)
        html += "<p>Dear <b>team</b>, the &quot;figures&quot; &amp; " + Utf8Words(random, 60) +
                "<br>see <a href=\"http://example.org/x\">here</a>&nbsp;&#8364;</p>\r\n";
    return html + "</body></html>";
}

// The fixed seed builds the same message on every call. The 400 KiB of random attachment bytes
// grow to about 547 KiB as base64 (4/3, plus two line-end bytes per 76 characters), and the 200
// KiB of HTML grow to about 273 KiB.
std::string MixedMessage() {
    std::mt19937 random(7);
    std::string attachment(400 << 10, '\0');
    for (char& c : attachment)
        c = static_cast<char>(random());
    return "From: =?utf-8?q?J=C3=BCrgen?= <j@example.de>\r\nTo: team@example.org\r\nSubject: =?utf-8?B?"
           "0J7RgtGH0ZHRgg==?=\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
           "--outer\r\nContent-Type: multipart/alternative; boundary=\"inner\"\r\n\r\n"
           "--inner\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
           QuotedPrintable(Utf8Words(random, 220 << 10)) +
           "\r\n--inner\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           Base64(Html(random, 200 << 10)) + "--inner--\r\n--outer\r\nContent-Type: application/pdf; name=a.pdf\r\n"
           "Content-Disposition: attachment; filename=a.pdf\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           Base64(attachment) + "--outer--\r\n";
}

// About 768 KiB of HTML grows to about 1 MiB as base64.
std::string HtmlMessage() {
    std::mt19937 random(8);
    return "Subject: html\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           Base64(Html(random, kMessageBytes * 3 / 4));
}

// The text is lines of 70 bytes, each eighth a space and the rest in 0xC0 to 0xFF. It goes until
// the message reaches kMessageBytes, and the last line is finished even when that passes it.
std::string Koi8Message() {
    std::mt19937 random(9);
    std::string text = "Subject: =?koi8-r?B?8NLJ18XU?=\r\nContent-Type: text/plain; charset=koi8-r\r\n\r\n";
    while (text.size() < kMessageBytes) {
        for (int k = 0; k < 70; ++k)
            text += static_cast<char>(k % 8 == 7 ? ' ' : 0xC0 + random() % 64);
        text += "\r\n";
    }
    return text;
}

// The caller builds the message before this runs, so only decoding is timed. DoNotOptimize on the
// decoded text keeps the call from being dropped. The counter records the size, since the messages
// differ in length and the byte rate alone hides it.
void Decode(benchmark::State& state, const std::string& message) {
    for (auto _ : state) {
        TDecodedMail mail = TMailDecoder::Decode(message);
        benchmark::DoNotOptimize(mail.Text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * message.size()));
    state.counters["message_bytes"] = static_cast<double>(message.size());
}

// A typical message: a short multipart/alternative in quoted-printable and HTML, about 4 KiB (what the keyword
// filter decodes for each listed message).
std::string SmallMessage() {
    // About 1.2 KB of text, a bit more after quoting, and 1.5 KB of HTML, which grows to about 2
    // KB as base64.
    std::mt19937 random(10);
    return "From: =?utf-8?q?J=C3=BCrgen?= <j@example.de>\r\nTo: team@example.org\r\nSubject: =?utf-8?B?"
           "0J7RgtGH0ZHRgg==?=\r\nMIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=\"b\"\r\n\r\n"
           "--b\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
           QuotedPrintable(Utf8Words(random, 1200)) +
           "\r\n--b\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           Base64(Html(random, 1500)) + "--b--\r\n";
}

void BM_Decode_Mixed_1MiB(benchmark::State& state) { Decode(state, MixedMessage()); }
void BM_Decode_Small_4KiB(benchmark::State& state) { Decode(state, SmallMessage()); }
void BM_Decode_Html_1MiB(benchmark::State& state) { Decode(state, HtmlMessage()); }
void BM_Decode_Koi8r_1MiB(benchmark::State& state) { Decode(state, Koi8Message()); }

// The baseline: each line found with memchr and copied out.
void BM_LineCopy_Mixed_1MiB(benchmark::State& state) {
    const std::string message = MixedMessage();
    std::string out;
    for (auto _ : state) {
        out.clear();
        const char* p = message.data();
        const char* end = p + message.size();
        // Each line is copied with its '\n'. A last line without one runs to the end of the
        // message.
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            const char* stop = nl ? nl + 1 : end;
            out.append(p, static_cast<size_t>(stop - p));
            p = stop;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * message.size()));
}

// The baseline is listed first. The 4 KiB decode is in microseconds because in milliseconds it
// would show as almost zero.
BENCHMARK(BM_LineCopy_Mixed_1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_Mixed_1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_Html_1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_Koi8r_1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_Small_4KiB)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
