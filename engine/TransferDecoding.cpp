#include "engine/TransferDecoding.h"

#include "engine/FastStrings.h"

#include <array>
#include <cstdint>

namespace {

constexpr uint8_t kSpace = 0xFE; // white space: skipped, not counted as damage
constexpr uint8_t kOther = 0xFF; // neither alphabet nor white space

constexpr std::array<uint8_t, 256> MakeBase64Table() {
    std::array<uint8_t, 256> t{};
    for (auto& v : t)
        v = kOther;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (uint8_t k = 0; k < 64; ++k)
        t[static_cast<unsigned char>(alphabet[k])] = k;
    // The URL-safe letters, which some mailers write.
    t['-'] = 62;
    t['_'] = 63;
    for (const char c : {' ', '\t', '\r', '\n', '\f', '\v'})
        t[static_cast<unsigned char>(c)] = kSpace;
    return t;
}
constexpr std::array<uint8_t, 256> kBase64 = MakeBase64Table();

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Lower-cased, trimmed and unquoted.
bool SameWord(std::string_view value, std::string_view word) {
    while (!value.empty() && (IsBlank(value.front()) || value.front() == '"'))
        value.remove_prefix(1);
    while (!value.empty() && (IsBlank(value.back()) || value.back() == '"' || value.back() == ';' ||
                              value.back() == '\r' || value.back() == '\n'))
        value.remove_suffix(1);
    if (value.size() != word.size())
        return false;
    for (size_t k = 0; k < word.size(); ++k) {
        char c = value[k];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != word[k])
            return false;
    }
    return true;
}

} // namespace

TTransferDecoding::TEncoding TTransferDecoding::Parse(std::string_view value) {
    if (SameWord(value, "base64"))
        return TEncoding::Base64;
    if (SameWord(value, "quoted-printable"))
        return TEncoding::QuotedPrintable;
    return TEncoding::Identity;
}

size_t TTransferDecoding::AppendBase64(std::string_view encoded, std::string& out) {
    out.reserve(out.size() + encoded.size() / 4 * 3 + 3);
    size_t damaged = 0;
    uint32_t bits = 0;
    int count = 0; // sextets held in `bits`
    const auto flush = [&] {
        // A group cut short: its whole bytes are kept (2 sextets make 1 byte, 3 make 2).
        if (count >= 2)
            out += static_cast<char>((bits >> (count * 6 - 8)) & 0xFF);
        if (count == 3)
            out += static_cast<char>((bits >> 2) & 0xFF);
        bits = 0;
        count = 0;
    };
    for (size_t k = 0; k < encoded.size(); ++k) {
        const char c = encoded[k];
        const uint8_t v = kBase64[static_cast<unsigned char>(c)];
        if (v < 64) {
            bits = (bits << 6) | v;
            if (++count == 4) {
                const char bytes[3] = {static_cast<char>(bits >> 16), static_cast<char>(bits >> 8),
                                       static_cast<char>(bits)};
                out.append(bytes, 3);
                bits = 0;
                count = 0;
            }
        } else if (c == '=') {
            // Padding ends a group; text joined after it starts a new one.
            flush();
        } else if (v == kOther) {
            ++damaged;
        } else if ((c == ' ' || c == '\t') && k + 1 < encoded.size() &&
                   kBase64[static_cast<unsigned char>(encoded[k + 1])] < 64) {
            // White space inside a line: base64 lines have none, text mislabelled as base64 has plenty.
            ++damaged;
        }
    }
    if (count == 1)
        ++damaged;
    flush();
    return damaged;
}

size_t TTransferDecoding::AppendQuotedPrintable(std::string_view encoded, std::string& out) {
    out.reserve(out.size() + encoded.size());
    size_t damaged = 0;
    size_t keep = out.size(); // white space before this point was written encoded, and stays
    size_t pos = 0;
    const size_t n = encoded.size();
    while (pos < n) {
        const char c = encoded[pos];
        if (c == '=') {
            // A soft line break: '=' then optional white space then the line end (or the end of the text).
            size_t after = pos + 1;
            while (after < n && IsBlank(encoded[after]))
                ++after;
            if (after == n) {
                pos = n;
                break;
            }
            if (encoded[after] == '\n' || encoded[after] == '\r') {
                pos = after + (encoded[after] == '\r' && after + 1 < n && encoded[after + 1] == '\n' ? 2 : 1);
                continue;
            }
            const int hi = pos + 1 < n ? HexDigitValue(encoded[pos + 1]) : -1;
            const int lo = pos + 2 < n ? HexDigitValue(encoded[pos + 2]) : -1;
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                keep = out.size();
                pos += 3;
            } else {
                ++damaged;
                out += '=';
                keep = out.size();
                ++pos;
            }
        } else if (c == '\r' || c == '\n') {
            // Trailing white space on an encoded line is transport padding.
            while (out.size() > keep && IsBlank(out.back()))
                out.pop_back();
            out += c;
            keep = out.size();
            ++pos;
        } else {
            // A run of ordinary characters at once.
            const size_t start = pos;
            while (pos < n && encoded[pos] != '=' && encoded[pos] != '\r' && encoded[pos] != '\n')
                ++pos;
            out.append(encoded.substr(start, pos - start));
        }
    }
    return damaged;
}

size_t TTransferDecoding::Append(TEncoding encoding, std::string_view encoded, std::string& out) {
    switch (encoding) {
    case TEncoding::Base64: return AppendBase64(encoded, out);
    case TEncoding::QuotedPrintable: return AppendQuotedPrintable(encoded, out);
    case TEncoding::Identity: break;
    }
    out.append(encoded);
    return 0;
}

size_t TTransferDecoding::DecodedSize(TEncoding encoding, std::string_view encoded) {
    if (encoding == TEncoding::Identity)
        return encoded.size();
    std::string scratch;
    Append(encoding, encoded, scratch);
    return scratch.size();
}
