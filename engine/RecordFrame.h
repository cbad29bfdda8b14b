// The binary headers that mail stores and file systems put right before a message's bytes and that say where the
// bytes begin and how many there are: a Dovecot dbox record, a zip archive's stored entry, a btrfs inline extent.
// Text next to such bytes (a dbox record's metadata, the next zip entry's name, the next metadata item) is then
// kept out of the message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

class TRecordFrame {
public:
    // The bytes the test reads before a run's start.
    static constexpr size_t kLookBehind = 320;

    // Where the framed bytes lie, counted from the run's start, and how many there are (UINT64_MAX: the header
    // does not say; up to the run's end).
    struct TFramed {
        uint64_t Skip;
        uint64_t Length;
        bool BtrfsInline = false; // a btrfs inline file extent's header (TRecordFrame::kBtrfsInlineHeaderBytes)
    };

    // The frame whose header ends in or just before the run that begins with `run`; `before` holds the bytes just
    // before the run's start (up to kLookBehind; fewer at the volume's start). Nothing when no known header is
    // there or its bytes would begin past the run's end.
    static std::optional<TFramed> Before(std::span<const uint8_t> before, std::span<const uint8_t> run);

    // The message size that the Dovecot dbox record header at the start of `bytes` gives: "\x01\x02N", a space,
    // eight spaces or hex digits, a space, sixteen hex digits, a line feed (kDboxHeaderBytes in all). Nothing
    // when `bytes` do not begin with one.
    static constexpr size_t kDboxHeaderBytes = 30;
    static constexpr size_t kBtrfsInlineHeaderBytes = 21;
    static std::optional<uint64_t> DboxMessageSize(std::span<const uint8_t> bytes);
};
