// The system's own character set conversion, for the charsets the engine does not convert itself: iconv where
// there is one (glibc), MultiByteToWideChar on Windows. One header, one back end per platform.
#pragma once

#include <string>
#include <string_view>

// A charset the system may know: its name for iconv and the Windows code pages that read it, best first
// (0 ends the list).
struct TSystemCharsetName {
    const char* IconvName;
    unsigned CodePages[3];
};

class TSystemCharset {
public:
    // Appends `bytes` converted to UTF-8 to `utf8`. An invalid or incomplete sequence becomes U+FFFD and the
    // conversion goes on after it. False, with `utf8` unchanged, when the system has no converter for the charset.
    static bool AppendUtf8(const TSystemCharsetName& charset, std::string_view bytes, std::string& utf8);
};
