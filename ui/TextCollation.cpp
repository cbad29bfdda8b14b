#include "ui/TextCollation.h"

const TTextCollation& TTextCollation::Instance() {
    static const TTextCollation collation;
    return collation;
}

void TTextCollation::AppendPrimaryKey(std::string_view text, std::string& key) const {
    if (!Usable)
        return;
    for (char c : text) {
        const TByteWeights& weights = Bytes[static_cast<unsigned char>(c)];
        key.append(reinterpret_cast<const char*>(weights.Codes), weights.Count);
    }
}

bool TTextCollation::NeedsSystemCompare(std::string_view text) const {
    if (!Usable)
        return true;
    for (char c : text)
        if (!Bytes[static_cast<unsigned char>(c)].Simple)
            return true;
    return false;
}

int TTextCollation::Compare(std::string_view a, std::string_view b) const {
    if (a == b) // the same message found many times over
        return 0;
    if (!Usable)
        return SystemCompare(a, b);
    // Walk both primary keys without building them.
    size_t i = 0, j = 0;
    uint8_t ai = 0, bj = 0; // position within the current byte's codes
    for (;;) {
        while (i < a.size() && ai >= Bytes[static_cast<unsigned char>(a[i])].Count) {
            ++i;
            ai = 0;
        }
        while (j < b.size() && bj >= Bytes[static_cast<unsigned char>(b[j])].Count) {
            ++j;
            bj = 0;
        }
        if (i == a.size() || j == b.size())
            break;
        const uint8_t ca = Bytes[static_cast<unsigned char>(a[i])].Codes[ai++];
        const uint8_t cb = Bytes[static_cast<unsigned char>(b[j])].Codes[bj++];
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (i != a.size() || j != b.size())
        return i == a.size() ? -1 : 1; // one primary key is a prefix of the other
    if (!NeedsSystemCompare(a) && !NeedsSystemCompare(b))
        return 0;
    return SystemCompare(a, b);
}
