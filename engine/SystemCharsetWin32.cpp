// The system's conversion through MultiByteToWideChar, with the code pages the running Windows has installed;
// the UTF-16 it gives is written out as UTF-8 here, so that no later Windows function (CP_UTF8) is needed.
#include "engine/SystemCharset.h"

#include <windows.h>

#include <vector>

namespace {

void AppendUtf16AsUtf8(const wchar_t* text, size_t count, std::string& utf8) {
    for (size_t k = 0; k < count; ++k) {
        unsigned cp = static_cast<unsigned short>(text[k]);
        if (cp >= 0xD800 && cp <= 0xDBFF && k + 1 < count) {
            const unsigned low = static_cast<unsigned short>(text[k + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                ++k;
            }
        }
        if (cp >= 0xD800 && cp <= 0xDFFF)
            cp = 0xFFFD; // a lone surrogate
        if (cp < 0x80) {
            utf8 += static_cast<char>(cp);
        } else if (cp < 0x800) {
            utf8 += static_cast<char>(0xC0 | (cp >> 6));
            utf8 += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            utf8 += static_cast<char>(0xE0 | (cp >> 12));
            utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | (cp >> 18));
            utf8 += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
}

} // namespace

bool TSystemCharset::AppendUtf8(const TSystemCharsetName& charset, std::string_view bytes, std::string& utf8) {
    for (const unsigned codePage : charset.CodePages) {
        if (codePage == 0)
            break;
        if (!IsValidCodePage(codePage))
            continue;
        if (bytes.empty())
            return true;
        // Windows takes an int length: a longer text (never a mail part in practice) is cut to what fits.
        const int length = bytes.size() > 0x3FFFFFFF ? 0x3FFFFFFF : static_cast<int>(bytes.size());
        // The ISO-2022 and some other code pages take no flags at all; without MB_ERR_INVALID_CHARS an invalid
        // byte becomes the code page's default character and the conversion goes on.
        const int wide = MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
        if (wide <= 0)
            continue;
        std::vector<wchar_t> buffer(static_cast<size_t>(wide));
        const int written = MultiByteToWideChar(codePage, 0, bytes.data(), length, buffer.data(), wide);
        if (written <= 0)
            continue;
        utf8.reserve(utf8.size() + static_cast<size_t>(written) * 2);
        AppendUtf16AsUtf8(buffer.data(), static_cast<size_t>(written), utf8);
        return true;
    }
    return false;
}
