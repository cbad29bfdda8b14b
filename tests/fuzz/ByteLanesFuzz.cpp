// The byte scans (engine/ByteLanes.h) in both widths against each other and against the rules written out one byte
// at a time, on whatever bytes the fuzzer makes. Input: an alignment (1 byte), the long-run test's limit and
// length (2 bytes each), then the bytes.
#include "engine/ByteLanes.h"
#include "tests/fuzz/FuzzInput.h"

#include <algorithm>
#include <vector>

namespace {

size_t PrefixOfBytes(const uint8_t* bytes, size_t size, const TByteClass& allowed, bool held) {
    size_t k = 0;
    while (k < size && allowed.Holds[bytes[k]] == held)
        ++k;
    return k;
}

// The first position from which `minLength` bytes, or all the bytes to the end, are deep-run bytes; `size` if none.
size_t FirstLongOrEndingRun(const uint8_t* bytes, size_t size, size_t minLength) {
    size_t runEnd = size; // the end of the run that holds the position looked at
    size_t first = size;
    for (size_t q = size; q-- > 0;) {
        if (!kTextBytes.Holds[bytes[q]]) {
            runEnd = q;
            continue;
        }
        if (runEnd - q >= minLength || runEnd == size)
            first = q;
    }
    return first;
}

bool HoldsLongTextRun(const uint8_t* bytes, size_t size, size_t limit, size_t minLength) {
    size_t runStart = 0;
    for (size_t k = 0; k <= size; ++k)
        if (k == size || !kTextBytes.Holds[bytes[k]]) {
            if (k - runStart >= minLength && runStart < limit)
                return true;
            runStart = k + 1;
        }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzInput input(data, size);
    const size_t alignment = input.Byte() % 16;
    const size_t limit = input.Word();
    const size_t minLength = 32 + input.Word() % 512;
    const std::string_view rest = input.Rest();
    // The bytes placed at the chosen alignment in a buffer that ends where they do, so that ASan sees any read past.
    std::vector<uint8_t> buffer(alignment + rest.size());
    std::copy(rest.begin(), rest.end(), buffer.begin() + alignment);
    const uint8_t* p = buffer.data() + alignment;
    const char* text = reinterpret_cast<const char*>(p);
    const size_t n = rest.size();

    const size_t printable = PrefixOfBytes(p, n, kPrintableBytes, true);
    FUZZ_CHECK(PrintablePrefixBy16(p, n) == printable && PrintablePrefixBy8(p, n) == printable);
    const size_t textRun = PrefixOfBytes(p, n, kTextBytes, true);
    FUZZ_CHECK(TextPrefixBy16(p, n) == textRun && TextPrefixBy8(p, n) == textRun);
    const size_t stops = PrefixOfBytes(p, n, kTextBytes, false);
    FUZZ_CHECK(TextStopPrefixBy16(p, n) == stops && TextStopPrefixBy8(p, n) == stops);

    const size_t floor = LongTextRunFloorBy16(p, n, limit, minLength);
    FUZZ_CHECK(LongTextRunFloorBy8(p, n, limit, minLength) == floor);
    FUZZ_CHECK(floor < limit || !HoldsLongTextRun(p, n, limit, minLength));
    FUZZ_CHECK(floor >= limit || floor <= FirstLongOrEndingRun(p, n, minLength));

    // The line scans between a few bounds taken from the input's own size.
    const size_t bounds[] = {0, n > 0 ? size_t{1} : 0, n / 3, n / 2, n > 0 ? n - 1 : 0, n};
    for (size_t from : bounds)
        for (size_t to : bounds) {
            if (from > to)
                continue;
            size_t last = from;
            for (size_t q = to; q > from; --q)
                if (text[q - 1] == '\n') {
                    last = q;
                    break;
                }
            FUZZ_CHECK(LastLineStartBy16(text, from, to) == last && LastLineStartBy8(text, from, to) == last);
            size_t next = to;
            for (size_t q = from > 1 ? from : 1; q < to; ++q)
                if (text[q - 1] == '\n' && (text[q] == '\n' || text[q] == '\r' || text[q] == 'F')) {
                    next = q;
                    break;
                }
            FUZZ_CHECK(NextNoteworthyLineBy16(text, from, to) == next && NextNoteworthyLineBy8(text, from, to) == next);
        }
    return 0;
}
