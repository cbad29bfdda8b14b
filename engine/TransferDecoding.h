// The content transfer encodings of MIME undone: base64 and quoted-printable; 7bit, 8bit, binary and anything
// unknown pass through as they are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class TTransferDecoding {
public:
    enum class TEncoding { Identity, Base64, QuotedPrintable };

    // The encoding a Content-Transfer-Encoding value names (case and spaces ignored); Identity for any other.
    static TEncoding Parse(std::string_view value);
    // Appends the decoded bytes to `out`. Returns how many input bytes could not be read (a base64 character
    // outside the alphabet or
    // a blank inside a line; a quoted-printable '=' not followed by two hex digits or a line end, kept as it is).
    static size_t Append(TEncoding encoding, std::string_view encoded, std::string& out);
    static size_t AppendBase64(std::string_view encoded, std::string& out);
    static size_t AppendQuotedPrintable(std::string_view encoded, std::string& out);
    // What Append would append, in bytes, without keeping it.
    static size_t DecodedSize(TEncoding encoding, std::string_view encoded);
};
