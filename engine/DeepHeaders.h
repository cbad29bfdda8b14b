// The deep scan's knowledge of header blocks: the names mail carries, the test that a text begins a header block
// (and whether the block is one only a stored message has), and mbox envelope lines. Stateless.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

class TDeepHeaders {
public:
    // The blank line that closes a header block lies within this many bytes of the block's first byte.
    static constexpr size_t kHeaderBlockLimit = 16 * 1024;

    // A common mail header name (upper case). Two of them must stand in a header block; at least one of those
    // must be one that only mail uses (not Date or Content-Type, which HTTP uses too). A block that also holds
    // one of the names only a stored message has (Received, Message-ID, MIME-Version...) is strong enough to
    // begin a new message inside another's body.
    struct TCommonName {
        std::string_view Name;
        bool MailOnly;
        bool StoredOnly;
    };
    static std::span<const TCommonName> CommonNames();
    // Index of `name` (any case) in CommonNames(), or -1.
    static int CommonNameIndex(std::string_view name);

    // What a header block test found.
    struct THeaderBlock {
        bool Valid = false;  // `text` begins a header block
        bool Strong = false; // and it names something that only a stored message has
    };
    // `text` begins a header block: a header-shaped first line (a UTF-8 byte-order mark may stand before it),
    // then header lines and folded continuations up to a blank line (or one of spaces and tabs) within
    // kHeaderBlockLimit bytes, holding at least two distinct common names, one of them mail-only; one broken line
    // is forgiven in a block that names enough mail-only fields.
    static THeaderBlock HeaderBlockAt(std::string_view text);

    // `text` may begin a header block or an envelope line: it starts (after a byte-order mark) with a header name
    // and its colon, or with "From ". A quick test of a few bytes; HeaderBlockAt decides.
    static bool MayBeginMessage(std::string_view text);

    // `line` (its line end excluded) is an mbox envelope line: "From ", a sender, then a date with a time in it;
    // or "From " and a sender address alone (IsDatelessEnvelope), which begins a message only where a header
    // block follows it.
    static bool IsEnvelopeLine(std::string_view line);
    static bool IsDatelessEnvelope(std::string_view line);

    // `line` begins with a name that mail software writes first in a stored message (Return-Path, Delivered-To):
    // a new message begins there even without a blank line before it. Asked of every body line: most are settled
    // by their first byte, here.
    static bool StartsWithFirstStoredName(std::string_view line) {
        return !line.empty() && ((line[0] | 0x20) == 'r' || (line[0] | 0x20) == 'd') && HasFirstStoredName(line);
    }

private:
    static bool HasFirstStoredName(std::string_view line);
};
