// Lines of mail as the deep scan reads them (LF or CR LF ends a line; the last line of a text may have none) and
// the small byte tests on them that the header-block test, the MIME state and the deep splitter share. The scans
// over many bytes at once are in engine/ByteLanes.h.
#pragma once

#include "engine/FastStrings.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
inline constexpr size_t kLongestHeaderName = 76; // a header name longer than this is not taken for one

inline char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

inline bool IsHeaderNameByte(unsigned char b) {
    return b >= 0x21 && b <= 0x7E && b != ':';
}

// Length of the name of a header-shaped line (a name of printable bytes, then a colon), 0 when the line has none.
inline size_t HeaderNameLength(std::string_view line) {
    const size_t scanEnd = std::min(line.size(), kLongestHeaderName + 1);
    size_t k = 0;
    while (k < scanEnd && IsHeaderNameByte(static_cast<unsigned char>(line[k])))
        ++k;
    return k > 0 && k < line.size() && line[k] == ':' ? k : 0;
}

// The name of a header line and where its colon is; the obsolete form with spaces or tabs between the name and the
// colon ("Subject : x") is taken too. Length 0: the line has no header name.
struct THeaderName {
    size_t Length = 0;
    size_t Colon = 0;
};

inline THeaderName HeaderNameAt(std::string_view line) {
    if (const size_t n = HeaderNameLength(line); n > 0)
        return {n, n};
    const size_t scanEnd = std::min(line.size(), kLongestHeaderName + 1);
    size_t k = 0;
    while (k < scanEnd && IsHeaderNameByte(static_cast<unsigned char>(line[k])))
        ++k;
    size_t colon = k;
    while (colon < line.size() && colon < k + 8 && (line[colon] == ' ' || line[colon] == '\t'))
        ++colon;
    if (k == 0 || colon == k || colon >= line.size() || line[colon] != ':')
        return {};
    return {k, colon};
}

// The line that starts at `p`: its content (line end excluded) and where the next line starts.
struct TLine {
    std::string_view Content;
    size_t Next;
};

inline TLine LineAt(std::string_view text, size_t p) {
    const void* lf = std::memchr(text.data() + p, '\n', text.size() - p);
    const size_t end = lf ? static_cast<const char*>(lf) - text.data() : text.size();
    const size_t next = lf ? end + 1 : end;
    size_t contentEnd = end;
    if (lf && contentEnd > p && text[contentEnd - 1] == '\r')
        --contentEnd;
    return {text.substr(p, contentEnd - p), next};
}

inline bool IsBlank(const TLine& line) {
    return line.Content.empty();
}

// A line of nothing but spaces and tabs (or nothing): mail programs take it for the blank line that closes a
// header block.
inline bool IsBlankOrWhitespace(std::string_view content) {
    return content.find_first_not_of(" \t") == std::string_view::npos;
}

// Position of `upperNeedle` in `text` with ASCII case ignored, or npos.
inline size_t FindNoCase(std::string_view text, std::string_view upperNeedle) {
    if (text.size() < upperNeedle.size())
        return std::string_view::npos;
    for (size_t k = 0; k + upperNeedle.size() <= text.size(); ++k)
        if (EqualsAsciiNoCase(text.substr(k, upperNeedle.size()), upperNeedle))
            return k;
    return std::string_view::npos;
}
