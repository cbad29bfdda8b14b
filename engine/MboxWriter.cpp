/*
 * Builds mboxrd mailbox entries. SeparatorLine joins SenderAddress, which pulls one address out of
 * a From value, with AsctimeText, which turns a UTC second count into asctime form through
 * CivilFromDays. AppendEntry writes that line, then the message text with each ">*From " line
 * quoted once more, then a blank line. No state is kept between calls, so the functions need no
 * order.
 */
#include "engine/MboxWriter.h"

#include "engine/MailDate.h"

#include <array>
#include <cstdio>

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// An address fit for the "From " line: no blanks or control bytes (they would end the field), nothing empty.
std::string Cleaned(std::string_view address) {
    std::string clean;
    for (const char c : address)
        if (static_cast<unsigned char>(c) > ' ' && c != 0x7f)
            clean += c;
    return clean;
}

// The civil date of a day counted from 1970-01-01 (the proleptic Gregorian calendar).
void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day) {
    // Counts in a year that starts in March so the leap day ends it: shiftedMonth 0 is March, 10
    // and 11 are January and February of the next calendar year (hence the +1 below). Traced for
    // days 0: era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306, shiftedMonth 10, giving
    // 1970-01-01.
    days += 719468;
    // Rounds toward minus infinity so a negative day count falls in the era before, not the one
    // after.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

} // namespace

std::string TMboxWriter::SenderAddress(std::string_view from) {
    // "Name <address>": what the angle brackets hold.
    if (const size_t open = from.find('<'); open != std::string_view::npos) {
        // Without a closing '>' the rest of the value is taken; an empty "<>" falls through to the
        // word scan below.
        const size_t close = from.find('>', open);
        const std::string address = Cleaned(from.substr(open + 1, close == std::string_view::npos ? close : close - open - 1));
        if (!address.empty())
            return address;
    }
    // "address (Name)" or a bare address: the first word with an '@'.
    size_t at = 0;
    while (at < from.size()) {
        while (at < from.size() && IsBlank(from[at]))
            ++at;
        size_t end = at;
        while (end < from.size() && !IsBlank(from[end]))
            ++end;
        const std::string_view word = from.substr(at, end - at);
        if (word.find('@') != std::string_view::npos) {
            std::string address = Cleaned(word);
            while (!address.empty() && (address.back() == ',' || address.back() == ';'))
                address.pop_back();
            if (!address.empty())
                return address;
        }
        at = end;
    }
    return "MAILER-DAEMON";
}

std::string TMboxWriter::AsctimeText(int64_t seconds) {
    static constexpr std::array<const char*, 7> kDays = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
    static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Floor division for moments before 1970: seconds -1 gives days -1 and inDay 86399, which
    // prints as "Wed Dec 31 23:59:59 1969".
    const int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
    const int64_t inDay = seconds - days * 86400;
    int64_t year = 0;
    unsigned month = 1;
    unsigned day = 1;
    CivilFromDays(days, year, month, day);
    const int64_t weekday = ((days % 7) + 7) % 7; // 1970-01-01 was a Thursday
    char text[64];
    // %2u pads a one-digit day with a space as asctime does; 64 bytes hold any 64-bit year.
    std::snprintf(text, sizeof text, "%s %s %2u %02d:%02d:%02d %lld", kDays[static_cast<size_t>(weekday)],
                  kMonths[month - 1], day, static_cast<int>(inDay / 3600), static_cast<int>(inDay / 60 % 60),
                  static_cast<int>(inDay % 60), static_cast<long long>(year));
    return text;
}

std::string TMboxWriter::SeparatorLine(std::string_view from, std::string_view date) {
    // A date ParseMailDate cannot read becomes second 0, so the line shows "Thu Jan  1 00:00:00
    // 1970".
    const int64_t seconds = ParseMailDate(date).value_or(0);
    return "From " + SenderAddress(from) + " " + AsctimeText(seconds) + "\n";
}

void TMboxWriter::AppendEntry(const TEmailView& email, std::string& out) {
    out += SeparatorLine(email.From, email.Date);
    const std::string_view text = email.FullText;
    // Room for the text, one added '>' per 64 bytes and the closing line ends; more quoting only
    // costs a reallocation.
    out.reserve(out.size() + text.size() + text.size() / 64 + 2);
    size_t line = 0;
    while (line < text.size()) {
        // Each line keeps its own end with any CR before it, so CR LF text is copied unchanged.
        size_t end = text.find('\n', line);
        end = end == std::string_view::npos ? text.size() : end + 1;
        // mboxrd: a line of '>'s followed by "From " gets one more '>'.
        size_t quotes = line;
        while (quotes < end && text[quotes] == '>')
            ++quotes;
        // A bare "From " line with no '>' also gets one, so a reader removing one '>' from every
        // such line restores the text exactly.
        if (text.substr(quotes, 5) == "From " && quotes + 5 <= end)
            out += '>';
        out.append(text.substr(line, end - line));
        line = end;
    }
    // Empty text adds nothing here, leaving the entry as the separator line and the blank line.
    if (!text.empty() && text.back() != '\n')
        out += '\n';
    out += '\n';
}
