// Messages as one mailbox file in the mboxrd form that mail programs import: each message behind a "From " line
// made from its sender and date, every line of its text that begins with ">*From " given one more '>' (so that a
// reader takes one off again and gets the text back byte for byte), and a blank line after it. Used by both
// front ends; what writes the bytes to a file is theirs.
#pragma once

#include "engine/Email.h"

#include <cstdint>
#include <string>
#include <string_view>

class TMboxWriter {
public:
    // Appends the whole entry for `email` to `out`. A text that does not end with a line end gets one (LF)
    // before the separating blank line; the text's own line ends (CR LF as found) are kept.
    static void AppendEntry(const TEmailView& email, std::string& out);

    // "From SENDER DATE\n": the first address in the From header (MAILER-DAEMON when there is none) and the
    // moment of the Date header in UTC, written as asctime writes it ("Tue Dec  1 10:00:00 2026"; the start of
    // 1970 when the header names no moment).
    static std::string SeparatorLine(std::string_view from, std::string_view date);
    // The address that SeparatorLine names.
    static std::string SenderAddress(std::string_view from);
    // `secondsSince1970` (UTC) as asctime writes it, without the line end.
    static std::string AsctimeText(int64_t secondsSince1970);
};
