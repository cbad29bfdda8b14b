// Reading a MIME header block: fields unfolded, RFC 2047 encoded words decoded, Content-Type and
// Content-Disposition parameters (RFC 2231 continuations and charsets too). Lines may end in CR LF or LF.
// Every result that is text for people is UTF-8.
#pragma once

#include <string>
#include <string_view>

class TMimeHeader {
public:
    // Splits a message or part into its header block (up to the first empty line, excluded) and its body (after
    // that line). With no empty line the whole text is the header block and the body is empty.
    static std::string_view SplitHeader(std::string_view text, std::string_view& body);
    // The first field named `name` (case ignored) in the header block, unfolded (each line break before a
    // continuation line removed), trimmed; its raw bytes. Empty when absent.
    static std::string Field(std::string_view header, std::string_view name);
    // A header value for people: encoded words (B and Q, any charset) decoded, white space between adjacent
    // encoded words dropped, other 8-bit text read as UTF-8 where valid, else in `rawCharset` (the charset
    // the message's body declares, as mail readers do for raw 8-bit headers), else as Windows-1252.
    static std::string DecodeWords(std::string_view value, std::string_view rawCharset = {});
    // The value's first word, lower case: "text/plain" of "Text/Plain; charset=x", "attachment" of a disposition.
    static std::string MainValue(std::string_view value);
    // The parameter `name` (case ignored) of a Content-Type or Content-Disposition value: quoted strings
    // unquoted, RFC 2231 sections joined and percent-decoded, converted to UTF-8 from the charset they name (or
    // RFC 2047 words in a plain value decoded). Empty when absent.
    static std::string Parameter(std::string_view value, std::string_view name);
    // The same, as the bytes written (sections joined, no charset conversion): for the multipart boundary.
    static std::string RawParameter(std::string_view value, std::string_view name);
};
