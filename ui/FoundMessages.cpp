/*
 * Keeps a compact index of the found messages. Add spools each full text and packs its four header
 * values into large shared character blocks. Field and StoredField find those values again by
 * adding up the lengths kept in each entry. FullText and Body read single messages from the spool.
 * ForEachText serves the keyword filter and the hashing by reading many texts in one call.
 */
#include "ui/FoundMessages.h"

#include "engine/CharsetConverter.h"
#include "engine/MailDate.h"
#include "engine/MailDecoder.h"
#include "engine/UnicodeKeyword.h"

#include <algorithm>
#include <cstring>

namespace {

// The text a list cell shows: the control's text ends at the first zero byte.
std::string_view ShownText(std::string_view text) {
    // For example, "abc\0def" shows as "abc"; a value without a zero byte shows whole.
    return text.substr(0, text.find('\0'));
}

// Trimmed as TMailDecoder::DecodeField trims.
std::string_view Trimmed(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r' || value.back() == '\n'))
        value.remove_suffix(1);
    return value;
}

// Texts are read in pieces of about this size, from the spool in one call each.
constexpr size_t kFilterReadBytes = 8 << 20;

// Whether decoding can change what the keyword is looked for in: a message without MIME header fields whose
// bytes are plain ASCII or UTF-8 reads as it is stored.
bool MayDecodeOtherwise(std::string_view fullText, std::string_view body) {
    // The body is the tail of the full text, so what precedes it is the header block.
    const std::string_view header = fullText.substr(0, fullText.size() - body.size());
    // The letter before "ontent-" is checked by hand, so both Content- and content- count.
    for (size_t at = header.find("ontent-"); at != std::string_view::npos; at = header.find("ontent-", at + 1))
        if (at > 0 && (header[at - 1] == 'C' || header[at - 1] == 'c'))
            return true;
    // Without such a field, only bytes that are not valid UTF-8 can read differently once decoded.
    return !TCharsetConverter::IsValidUtf8(body);
}

uint64_t TextHash(std::string_view text) {
    uint64_t hash = 0xcbf29ce484222325ull; // FNV-1a, then mixed
    for (const char c : text)
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    return hash ^ (hash >> 33);
}

} // namespace

void TFoundMessages::Add(const TEmailView& email) {
    // As found, zero bytes included (the mailbox export's "From " line is made from these, as the command
    // line's is); the list shows what comes before the first zero byte.
    const std::string_view stored[kFieldCount] = {Trimmed(email.Date), Trimmed(email.From), Trimmed(email.To),
                                                  Trimmed(email.Subject)};
    // Plain ASCII without an encoded word reads as it is stored: most values, and no decoding for them.
    std::string decoded[kFieldCount];
    std::string_view shown[kFieldCount];
    size_t fieldBytes = 0;
    // Each value is trimmed again after the cut at the zero byte, so "Hi  \0x" shows as "Hi".
    for (int field = 0; field < kFieldCount; ++field) {
        const std::string_view value = Trimmed(ShownText(stored[field]));
        // Any "=?" or any byte of 0x80 or above sends the value to the decoder.
        const bool plain = value.find("=?") == std::string_view::npos &&
                           std::all_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (plain) {
            shown[field] = value;
        } else {
            decoded[field] = TMailDecoder::DecodeField(value);
            shown[field] = decoded[field];
        }
        // The block space needed is the shown value, plus the stored one only when it differs: a
        // 2-byte shown value for a 14-byte stored one takes 16 bytes.
        fieldBytes += shown[field].size() + (shown[field] != stored[field] ? stored[field].size() : 0);
    }

    TEntry entry = {};
    // Spooling comes first: if Append raises TSpoolError nothing below runs, so neither the entry
    // nor its field bytes are kept.
    entry.SpoolOffset = Spool->Append(email.FullText);
    // The date is parsed from the stored value cut at its first zero byte; an unreadable date
    // becomes kUnreadableDate.
    entry.Date = ParseMailDate(Trimmed(ShownText(stored[kDate]))).value_or(kUnreadableDate);
    entry.TextSize = static_cast<uint32_t>(email.FullText.size());
    // The body is the tail of the full text (the parser cuts both from one stretch).
    entry.BodySize = static_cast<uint32_t>(std::min(email.Body.size(), email.FullText.size()));

    // A new block starts when the current one lacks room; values larger than kFieldBlockBytes get
    // a block of their own size, so an entry's bytes never span two blocks.
    if (FieldBlocks.empty() || LastBlockSize - LastBlockUsed < fieldBytes) {
        LastBlockSize = std::max(kFieldBlockBytes, fieldBytes);
        FieldBlocks.push_back(std::make_unique<char[]>(LastBlockSize));
        LastBlockUsed = 0;
    }
    entry.FieldBlock = static_cast<uint32_t>(FieldBlocks.size() - 1);
    entry.FieldOffset = static_cast<uint32_t>(LastBlockUsed);
    char* place = FieldBlocks.back().get() + LastBlockUsed;
    for (int field = 0; field < kFieldCount; ++field) {
        place = std::copy(shown[field].begin(), shown[field].end(), place);
        entry.FieldLengths[field] = static_cast<uint32_t>(shown[field].size());
    }
    // Stored values follow all four shown ones, and only for fields whose shown form differs;
    // StoredLengths stays 0 for the rest.
    for (int field = 0; field < kFieldCount; ++field) {
        if (shown[field] == stored[field])
            continue;
        place = std::copy(stored[field].begin(), stored[field].end(), place);
        entry.StoredLengths[field] = static_cast<uint32_t>(stored[field].size());
    }
    LastBlockUsed += fieldBytes;
    Entries.push_back(entry);
}

void TFoundMessages::Flush() {
    if (Spool)
        Spool->Flush();
}

void TFoundMessages::DropUnstored() {
    const uint64_t stored = Spool ? Spool->StoredBytes() : 0;
    // Entries are dropped from the back while their text ends beyond the bytes on disk. With 1000
    // bytes stored, an entry at offset 900 of size 200 goes.
    while (!Entries.empty() && Entries.back().SpoolOffset + Entries.back().TextSize > stored)
        Entries.pop_back();
}

std::string_view TFoundMessages::Field(size_t index, TField field) const {
    const TEntry& entry = Entries[index];
    const char* start = FieldBlocks[entry.FieldBlock].get() + entry.FieldOffset;
    // The values lie one after another, so a field starts after the lengths of the fields before
    // it.
    for (int before = 0; before < field; ++before)
        start += entry.FieldLengths[before];
    return std::string_view(start, entry.FieldLengths[field]);
}

std::string_view TFoundMessages::StoredField(size_t index, TField field) const {
    const TEntry& entry = Entries[index];
    if (entry.StoredLengths[field] == 0)
        return Field(index, field);
    const char* start = FieldBlocks[entry.FieldBlock].get() + entry.FieldOffset;
    // Stored values begin after all four shown ones; fields stored as shown add 0.
    for (int before = 0; before < kFieldCount; ++before)
        start += entry.FieldLengths[before];
    for (int before = 0; before < field; ++before)
        start += entry.StoredLengths[before];
    return std::string_view(start, entry.StoredLengths[field]);
}

std::optional<int64_t> TFoundMessages::DateMoment(size_t index) const {
    const int64_t moment = Entries[index].Date;
    return moment == kUnreadableDate ? std::nullopt : std::optional<int64_t>(moment);
}

std::string TFoundMessages::FullText(size_t index) const {
    const TEntry& entry = Entries[index];
    return Spool->Read(entry.SpoolOffset, entry.TextSize);
}

std::string TFoundMessages::Body(size_t index) const {
    const TEntry& entry = Entries[index];
    // The body is the last BodySize bytes of the text: at offset 500, with text 300 and body 120,
    // the read starts at 680.
    return Spool->Read(entry.SpoolOffset + entry.TextSize - entry.BodySize, entry.BodySize);
}

template <typename TVisit>
void TFoundMessages::ForEachText(const std::vector<uint32_t>& indices, TVisit visit) const {
    std::string piece;
    size_t next = 0;
    while (next < indices.size()) {
        // The messages from `next` on whose texts lie in one read (at least one, however long it is).
        const uint64_t start = Entries[indices[next]].SpoolOffset;
        size_t end = next + 1;
        auto endOf = [this](uint32_t index) { return Entries[index].SpoolOffset + Entries[index].TextSize; };
        // The piece covers everything from the first text's start to the last one's end, including
        // any bytes that lie between them.
        while (end < indices.size() && endOf(indices[end]) - start <= kFilterReadBytes)
            ++end;
        const uint64_t length = endOf(indices[end - 1]) - start;
        piece.resize(length);
        Spool->ReadInto(start, length, piece.data());
        for (size_t k = next; k < end; ++k) {
            const TEntry& entry = Entries[indices[k]];
            visit(indices[k], std::string_view(piece.data() + (entry.SpoolOffset - start), entry.TextSize));
        }
        next = end;
    }
}

std::vector<uint32_t> TFoundMessages::MessagesWithKeyword(std::string_view keyword,
                                                          const std::vector<uint32_t>* among) const {
    std::vector<uint32_t> all;
    if (!among) {
        all.resize(Entries.size());
        for (uint32_t i = 0; i < all.size(); ++i)
            all[i] = i;
        among = &all;
    }
    const TUnicodeKeyword search(keyword);
    std::vector<uint32_t> matches;
    ForEachText(*among, [&](uint32_t index, std::string_view text) {
        const std::string_view body = text.substr(text.size() - Entries[index].BodySize);
        // The cheap check on the raw body comes first; the whole message is decoded only when
        // decoding could change what is searched.
        if (search.FoundIn(body) || (MayDecodeOtherwise(text, body) && search.FoundIn(TMailDecoder::Decode(text).Text)))
            matches.push_back(index);
    });
    return matches;
}

std::vector<uint64_t> TFoundMessages::TextHashes() const {
    std::vector<uint32_t> all(Entries.size());
    for (uint32_t i = 0; i < all.size(); ++i)
        all[i] = i;
    std::vector<uint64_t> hashes(Entries.size());
    ForEachText(all, [&](uint32_t index, std::string_view text) { hashes[index] = TextHash(text); });
    return hashes;
}

bool TFoundMessages::SameText(size_t a, size_t b) const {
    // Comparing sizes first avoids reading either text from the spool when the two cannot match.
    return Entries[a].TextSize == Entries[b].TextSize && FullText(a) == FullText(b);
}
