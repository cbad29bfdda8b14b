// The system's conversion through iconv (glibc's gconv modules).
#include "engine/SystemCharset.h"

#include <cerrno>
#include <iconv.h>

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Owns one conversion descriptor.
class TIconv {
public:
    explicit TIconv(const char* from) : Handle(iconv_open("UTF-8", from)) {}
    ~TIconv() {
        if (Valid())
            iconv_close(Handle);
    }
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;
    bool Valid() const { return Handle != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return Handle; }

private:
    iconv_t Handle;
};

} // namespace

bool TSystemCharset::AppendUtf8(const TSystemCharsetName& charset, std::string_view bytes, std::string& utf8) {
    TIconv cd(charset.IconvName);
    if (!cd.Valid())
        return false;
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    // Converted in blocks through a fixed buffer: the output grows by appends, never per byte.
    char block[16384];
    while (inLeft > 0) {
        char* out = block;
        size_t outLeft = sizeof block;
        const size_t done = iconv(cd.Get(), &in, &inLeft, &out, &outLeft);
        utf8.append(block, static_cast<size_t>(out - block));
        if (done != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG)
            continue;
        // EILSEQ (a byte the charset does not have) or EINVAL (cut off at the end): one replacement character,
        // the byte skipped, the state reset so that a stateful charset starts over cleanly.
        utf8 += kReplacement;
        ++in;
        --inLeft;
        iconv(cd.Get(), nullptr, nullptr, nullptr, nullptr);
    }
    // A stateful charset may owe a final shift sequence.
    char* out = block;
    size_t outLeft = sizeof block;
    iconv(cd.Get(), nullptr, nullptr, &out, &outLeft);
    utf8.append(block, static_cast<size_t>(out - block));
    return true;
}
