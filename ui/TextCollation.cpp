/*
 * Holds the parts of the collation that every platform shares: the single instance, the map from
 * code point to ANSI byte, the building of primary keys and the comparison. The platform
 * constructors fill Bytes, call LearnCodePoints and only then set Usable. Compare builds both
 * texts' keys with AppendPrimaryKey and lets them decide when they differ. On equal keys it calls
 * SystemCompare only when NeedsSystemCompare finds a non-simple character in either text.
 */
#include "ui/TextCollation.h"

#include "engine/CaseFolding.h"
#include "engine/CharsetConverter.h"

const TTextCollation& TTextCollation::Instance() {
    static const TTextCollation collation;
    return collation;
}

void TTextCollation::LearnCodePoints(const std::array<char32_t, 256>& codePointOfByte) {
    // The table has 65536 entries, 0 meaning the code page has no byte for that code point.
    AnsiOfCodePoint.assign(0x10000, 0);
    // Walking down, the lower byte is written last and stays: if 0x90 and 0xC0 both gave one code
    // point, 0x90 would win. Code points below 0x80 are skipped because AnsiByte answers those
    // directly.
    for (int b = 255; b >= 0x80; --b) // where two bytes write one code point, the lower one
        if (codePointOfByte[b] >= 0x80 && codePointOfByte[b] < 0x10000)
            AnsiOfCodePoint[codePointOfByte[b]] = static_cast<uint8_t>(b);
}

void TTextCollation::AppendPrimaryKey(std::string_view text, std::string& key) const {
    // On a multi-byte code page the key stays empty, and Compare never reaches this.
    if (!Usable)
        return;
    for (size_t pos = 0; pos < text.size();) {
        const auto first = static_cast<unsigned char>(text[pos]);
        if (first < 0x80) { // ASCII: the byte itself, the common case
            const TByteWeights& weights = Bytes[first];
            key.append(reinterpret_cast<const char*>(weights.Codes), weights.Count);
            ++pos;
            continue;
        }
        const char32_t cp = TCharsetConverter::NextCodePoint(text, pos);
        const uint8_t byte = AnsiByte(cp);
        // Byte 0 means no byte, except for the code point 0 itself, which uses Bytes[0].
        if (byte != 0 || cp == 0) {
            const TByteWeights& weights = Bytes[byte];
            key.append(reinterpret_cast<const char*>(weights.Codes), weights.Count);
            continue;
        }
        // Above every code of the code page; the folded code point in bytes that are never zero.
        const char32_t folded = TCaseFolding::Fold(cp);
        // A folded value of 0x436 gives FE, 1, 9, 55: (0x436 >> 7) & 0x7F is 8, and 0x436 & 0x7F
        // is 54. Each byte is 1 to 128, so 21 bits fit.
        key += static_cast<char>(kBeyondCodePage);
        key += static_cast<char>(1 + ((folded >> 14) & 0x7F));
        key += static_cast<char>(1 + ((folded >> 7) & 0x7F));
        key += static_cast<char>(1 + (folded & 0x7F));
    }
}

bool TTextCollation::NeedsSystemCompare(std::string_view text) const {
    if (!Usable)
        return true;
    for (size_t pos = 0; pos < text.size();) {
        const auto first = static_cast<unsigned char>(text[pos]);
        if (first < 0x80) {
            if (!Bytes[first].Simple)
                return true;
            ++pos;
            continue;
        }
        const char32_t cp = TCharsetConverter::NextCodePoint(text, pos);
        const uint8_t byte = AnsiByte(cp);
        // Characters beyond the code page never force the system's comparison: their key already
        // holds their whole folded code point.
        if (byte != 0 && !Bytes[byte].Simple)
            return true;
    }
    return false;
}

int TTextCollation::Compare(std::string_view a, std::string_view b) const {
    if (a == b) // the same message found many times over
        return 0;
    if (!Usable)
        return SystemCompare(a, b);
    std::string keyA, keyB;
    AppendPrimaryKey(a, keyA);
    AppendPrimaryKey(b, keyB);
    // Only the sign is kept, as -1 or 1.
    if (const int order = keyA.compare(keyB); order != 0)
        return order < 0 ? -1 : 1;
    if (!NeedsSystemCompare(a) && !NeedsSystemCompare(b))
        return 0;
    return SystemCompare(a, b);
}
