/*
 * Rewrites ISO-2022-JP and EUC-JP bytes as Shift_JIS. Both converters reduce their input to JIS X
 * 0208 row/cell pairs and hand them to one helper that does the Shift_JIS arithmetic. Anything
 * without a Shift_JIS form becomes the geta mark: JIS X 0212 text, pairs out of range, or
 * sequences cut off at the end. ISO-2022-JP keeps a mode that escape sequences set and each line
 * end resets; EUC-JP decides byte by byte from the lead byte.
 */
#include "engine/JisTranscoding.h"

namespace {

constexpr char kGeta[] = "\x81\xAC"; // 〓, where a character has no Shift_JIS form

// One JIS X 0208 row/cell pair (each 0x21..0x7E) as its two Shift_JIS bytes.
void AppendShiftJis(unsigned j1, unsigned j2, std::string& out) {
    if (j1 < 0x21 || j1 > 0x7E || j2 < 0x21 || j2 > 0x7E) {
        out += kGeta;
        return;
    }
    // Two rows share one lead byte, with rows 0x5F and up moved past the single-byte katakana
    // range. Example: row 0x30 gives (0x31 >> 1) + 0x70 = 0x88.
    const unsigned s1 = ((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0);
    // Odd rows take trail bytes 0x40..0x9E, stepping over 0x7F from 0x60 on; even rows take
    // 0x9F..0xFC. Example: 0x30 0x21 becomes 0x88 0x9F.
    const unsigned s2 = j2 + ((j1 & 1) ? (j2 >= 0x60 ? 0x20 : 0x1F) : 0x7E);
    out += static_cast<char>(s1);
    out += static_cast<char>(s2);
}

} // namespace

std::string TJisTranscoding::Iso2022JpToShiftJis(std::string_view bytes) {
    enum class TMode { Ascii, Jis0208, Jis0212, Katakana };
    TMode mode = TMode::Ascii;
    std::string out;
    out.reserve(bytes.size());
    size_t k = 0;
    while (k < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[k]);
        // An ESC with fewer than two bytes after it falls through and is copied by the current
        // mode.
        if (b == 0x1B && k + 2 < bytes.size()) {
            const char a = bytes[k + 1];
            const char c = bytes[k + 2];
            if (a == '(' && (c == 'B' || c == 'J' || c == 'H')) {
                mode = TMode::Ascii;
                k += 3;
                continue;
            }
            if (a == '(' && c == 'I') {
                mode = TMode::Katakana;
                k += 3;
                continue;
            }
            if (a == '$' && (c == '@' || c == 'B')) {
                mode = TMode::Jis0208;
                k += 3;
                continue;
            }
            if (a == '$' && c == '(' && k + 3 < bytes.size()) {
                // Any final byte after ESC $ ( other than D counts as JIS X 0208.
                mode = bytes[k + 3] == 'D' ? TMode::Jis0212 : TMode::Jis0208; // ESC $ ( D; ESC $ ( B / Q
                k += 4;
                continue;
            }
        }
        if (b == '\r' || b == '\n') {
            // A line ends in ASCII; a sender that forgot to switch back loses nothing on the next line.
            out += static_cast<char>(b);
            mode = TMode::Ascii;
            ++k;
            continue;
        }
        switch (mode) {
        case TMode::Ascii:
            out += static_cast<char>(b);
            ++k;
            break;
        case TMode::Katakana:
            // Bytes 0x21..0x5F become the half-width katakana bytes 0xA1..0xDF.
            out += static_cast<char>(b >= 0x21 && b <= 0x5F ? b + 0x80 : b);
            ++k;
            break;
        case TMode::Jis0208:
        case TMode::Jis0212:
            // A pair cut off by the end of input is one geta.
            if (k + 1 >= bytes.size()) {
                out += kGeta;
                ++k;
                break;
            }
            if (mode == TMode::Jis0212)
                out += kGeta;
            else
                AppendShiftJis(b, static_cast<unsigned char>(bytes[k + 1]), out);
            k += 2;
            break;
        }
    }
    return out;
}

std::string TJisTranscoding::EucJpToShiftJis(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t k = 0;
    while (k < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[k]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++k;
        } else if (b == 0x8E && k + 1 < bytes.size()) {
            out += bytes[k + 1]; // half-width katakana: the same byte in Shift_JIS
            k += 2;
        } else if (b == 0x8F && k + 2 < bytes.size()) {
            out += kGeta;
            k += 3;
        } else if (b >= 0xA1 && b <= 0xFE && k + 1 < bytes.size()) {
            // A trail byte below 0xA1 yields a value outside 0x21..0x7E, so the helper writes
            // geta.
            AppendShiftJis(b - 0x80, static_cast<unsigned char>(bytes[k + 1]) - 0x80, out);
            k += 2;
        } else {
            // Covers a stray byte, or a lead byte with too few bytes after it; each gets one geta.
            out += kGeta;
            ++k;
        }
    }
    return out;
}
