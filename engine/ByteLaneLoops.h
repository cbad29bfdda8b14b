// The walks over blocks of bytes, written once for both widths of engine/ByteLanes.h. Each file that defines a
// width instantiates them with its own block tests (a struct L in an unnamed namespace), so that each walk is
// compiled with that width's instructions only: everything here has internal linkage, and no copy is shared
// between the two files (the sixteen-byte file may be compiled for SSE2 alone).
//
// L gives kBlock and kWide (bytes per step, one block and a merged group of blocks) and these tests:
//   HasPrintableStop(p), HasPrintableStopWide(p), HasTextStop(p), HasTextStopWide(p): a block (group) holds a
//     byte that ends a standard (deep) run;
//   MayHaveTextStopWide(p): true where HasTextStopWide(p) is, and where the group holds a control byte other than
//     line feed and carriage return (a cheaper test);
//   AllTextStops(p): every byte of a block ends a deep run;
//   CleanTextBlock16(p): no byte of the sixteen at p ends a deep run;
//   LastLineFeed(p): the position of the last line feed in a block, or -1;
//   Noteworthy(p), NoteworthyWide(p): some q in the block (group) at p has p[q - 1] LF and p[q] LF, CR or 'F'.
#pragma once

#include "engine/ByteLanes.h"

namespace {

// The position in eight bytes, stored as the word `hits` (bits set in each byte that matched, none elsewhere), of the
// last byte that matched; `hits` is not zero.
int LastHitByte(uint64_t hits) {
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
        return (63 - __builtin_clzll(hits)) / 8;
    else
        return 7 - __builtin_ctzll(hits) / 8;
}

constexpr ptrdiff_t kAhead = 1024; // how far ahead a long walk asks for bytes

template <ptrdiff_t kWide, ptrdiff_t kBlock, bool (*HasStopWide)(const uint8_t*), bool (*HasStop)(const uint8_t*)>
size_t PrefixOf(const TByteClass& allowed, const uint8_t* first, size_t size) {
    const uint8_t* last = first + size;
    const uint8_t* p = first;
    // The bytes ahead are asked for early: a page of the volume's map begins cold, and the processor's own
    // fetching ahead stops at each page's end.
    while (last - p >= kAhead + kWide && !HasStopWide(p)) {
        __builtin_prefetch(p + kAhead);
        p += kWide;
    }
    while (last - p >= kWide && !HasStopWide(p))
        p += kWide;
    while (last - p >= kBlock && !HasStop(p))
        p += kBlock;
    while (p != last && allowed.Holds[*p])
        ++p;
    return p - first;
}

template <class L>
size_t PrintablePrefixOf(const uint8_t* first, size_t size) {
    return PrefixOf<L::kWide, L::kBlock, L::HasPrintableStopWide, L::HasPrintableStop>(kPrintableBytes, first, size);
}

// Deep runs: a long stretch of text is passed by the cheaper test of L::MayHaveTextStopWide, which finds every
// stop byte and no line end; where it finds a byte that stops no run (a tab, say), the exact test decides and the
// walk goes on by the exact test alone, so that text full of tabs costs no more than before.
template <class L>
size_t TextPrefixOf(const uint8_t* first, size_t size) {
    const uint8_t* last = first + size;
    const uint8_t* p = first;
    while (last - p >= kAhead + L::kWide) {
        if (L::MayHaveTextStopWide(p))
            break;
        __builtin_prefetch(p + kAhead);
        p += L::kWide;
    }
    const size_t passed = p - first;
    return passed + PrefixOf<L::kWide, L::kBlock, L::HasTextStopWide, L::HasTextStop>(kTextBytes, p, last - p);
}

// NUL stretches and other bytes no run holds are passed a block at a time.
template <class L>
size_t TextStopPrefixOf(const uint8_t* first, size_t size) {
    const uint8_t* last = first + size;
    const uint8_t* p = first;
    while (last - p >= L::kBlock && L::AllTextStops(p))
        p += L::kBlock;
    while (p != last && !kTextBytes.Holds[*p])
        ++p;
    return p - first;
}

// A run of `minLength` bytes covers at least minLength / 16 - 1 whole aligned blocks of sixteen, none of which holds
// a stop byte; where no such stretch of clean blocks exists, no such run does. Only every `needed`-th block is looked
// at first (a stretch of `needed` clean blocks holds one of them), and the stretch is measured around a clean one.
// The first sample so found lies at most needed - 1 blocks past the first clean block of any such run, so no run
// begins more than `needed` blocks before it.
template <class L>
size_t LongTextRunFloorOf(const uint8_t* first, size_t size, size_t limit, size_t minLength) {
    const size_t needed = minLength / 16 > 1 ? minLength / 16 - 1 : 1;
    const size_t reach = limit + minLength;
    const size_t end = size < reach ? size : reach;
    if (end < 16 * (needed + 1))
        return 0;
    const size_t blocks = end / 16;
    auto clean = [&](size_t block) { return L::CleanTextBlock16(first + 16 * block); };
    for (size_t sample = needed - 1; sample < blocks; sample += needed) {
        if (!clean(sample))
            continue;
        size_t from = sample;
        while (from > 0 && sample - from + 1 < needed && clean(from - 1))
            --from;
        size_t to = sample + 1;
        while (to < blocks && to - from < needed && clean(to))
            ++to;
        if (to - from >= needed)
            return sample > needed ? 16 * (sample - needed - 1) : 0;
    }
    // A short run that reaches the end of what is there may go on beyond it: it holds the clean blocks at the end.
    if (end == size && end % 16 != 0) {
        size_t from = blocks;
        while (from > 0 && clean(from - 1))
            --from;
        return from > 0 ? 16 * (from - 1) : 0;
    }
    return limit;
}

template <class L>
size_t LastLineStartOf(const char* text, size_t from, size_t at) {
    const uint8_t* d = reinterpret_cast<const uint8_t*>(text);
    size_t q = at; // the bytes before q are still to be looked at
    for (; q >= from + L::kBlock; q -= L::kBlock) {
        const int last = L::LastLineFeed(d + q - L::kBlock);
        if (last >= 0)
            return q - L::kBlock + last + 1;
    }
    for (; q > from; --q)
        if (d[q - 1] == '\n')
            return q;
    return from;
}

template <class L>
size_t NextNoteworthyLineOf(const char* text, size_t from, size_t to) {
    const uint8_t* d = reinterpret_cast<const uint8_t*>(text);
    size_t q = from > 1 ? from : 1;
    for (; q + L::kWide <= to; q += L::kWide)
        if (L::NoteworthyWide(d + q))
            break;
    for (; q + L::kBlock <= to; q += L::kBlock)
        if (L::Noteworthy(d + q))
            break;
    for (; q < to; ++q)
        if (d[q - 1] == '\n' && (d[q] == '\n' || d[q] == '\r' || d[q] == 'F'))
            return q;
    return to;
}

} // namespace
