// An HTML part turned into text to read: tags dropped, block elements as line breaks, list items marked, table
// cells apart, entities decoded, script, style and title dropped, white space collapsed outside <pre>.
#pragma once

#include <string>
#include <string_view>

class THtmlText {
public:
    // Appends the readable text of `html` (UTF-8) to `out`, lines ending in LF.
    static void AppendText(std::string_view html, std::string& out);
    // The charset a <meta> element near the start declares ("<meta charset=x>" or a Content-Type with
    // charset=x); empty when none.
    static std::string_view MetaCharset(std::string_view html);
};
