#include "engine/DeepHeaders.h"

#include "engine/EmailParser.h"
#include "engine/FastStrings.h"
#include "engine/MailLines.h"

#include <algorithm>
#include <vector>

namespace {

// Beside the ten recognised names, the names that mail carries and other header-like text rarely does.
constexpr std::string_view kMoreMailNames[] = {
    "CC",
    "BCC",
    "SENDER",
    "IN-REPLY-TO",
    "REFERENCES",
    "DELIVERED-TO",
    "X-ORIGINAL-TO",
    "X-MAILER",
    "RESENT-FROM",
    "RESENT-TO",
    "RESENT-DATE",
    "RESENT-MESSAGE-ID",
    "MIME-VERSION",
    "CONTENT-TYPE",
    "CONTENT-TRANSFER-ENCODING",
    "DKIM-SIGNATURE",
    "ARC-SEAL",
    "ARC-MESSAGE-SIGNATURE",
    "ARC-AUTHENTICATION-RESULTS",
    "AUTHENTICATION-RESULTS",
    "RECEIVED-SPF",
    "LIST-ID",
    "LIST-UNSUBSCRIBE",
    "ERRORS-TO",
    "THREAD-INDEX",
};
// Names that other formats use too (HTTP sends Date and Content-Type): they count, but not on their own.
constexpr std::string_view kSharedNames[] = {"DATE", "MIME-VERSION", "CONTENT-TYPE", "CONTENT-TRANSFER-ENCODING"};
// Names that a message as stored carries and a reply's quoted header block or an inline forward never does.
constexpr std::string_view kStoredNames[] = {
    "RETURN-PATH",   "ENVELOPE-TO",  "DELIVERY-DATE",  "RECEIVED", "MESSAGE-ID",   "DELIVERED-TO",
    "X-ORIGINAL-TO", "MIME-VERSION", "DKIM-SIGNATURE", "ARC-SEAL", "RECEIVED-SPF", "AUTHENTICATION-RESULTS",
};
// A stored message's first line, as mail software writes it.
constexpr std::string_view kFirstStoredNames[] = {"RETURN-PATH", "DELIVERED-TO"};

// A header block may hold one broken line (a value whose fold lost its leading space) where it names at least this
// many distinct mail-only fields.
constexpr unsigned kForgivingNames = 3;

bool Contains(std::span<const std::string_view> names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::vector<TDeepHeaders::TCommonName> MakeCommonNames() {
    std::vector<TDeepHeaders::TCommonName> names;
    auto add = [&](std::string_view name) {
        names.push_back({name, !Contains(kSharedNames, name), Contains(kStoredNames, name)});
    };
    for (std::string_view name : TEmailParser::RecognisedNames())
        add(name);
    for (std::string_view name : kMoreMailNames)
        add(name);
    return names;
}

const std::vector<TDeepHeaders::TCommonName>& CommonNameTable() {
    static const std::vector<TDeepHeaders::TCommonName> table = MakeCommonNames();
    return table;
}

} // namespace

std::span<const TDeepHeaders::TCommonName> TDeepHeaders::CommonNames() {
    return CommonNameTable();
}

int TDeepHeaders::CommonNameIndex(std::string_view name) {
    if (name.empty())
        return -1;
    const auto& table = CommonNameTable();
    for (size_t k = 0; k < table.size(); ++k)
        if (EqualsAsciiNoCase(name, table[k].Name))
            return static_cast<int>(k);
    return -1;
}

TDeepHeaders::THeaderBlock TDeepHeaders::HeaderBlockAt(std::string_view text) {
    size_t p = text.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
    // Settle most text at its first bytes: the first line must be header-shaped.
    if (HeaderNameAt(text.substr(p)).Length == 0)
        return {};
    const auto& table = CommonNameTable();
    uint64_t seen = 0;
    unsigned distinct = 0;
    unsigned mailOnly = 0; // distinct mail-only names
    bool stored = false;
    bool broken = false; // a line that is neither a header line nor a continuation (one is forgiven in a block
                         // that names enough of mail's own fields)
    const size_t limit = std::min(text.size(), kHeaderBlockLimit);
    for (bool first = true; p < limit; first = false) {
        const TLine line = LineAt(text, p);
        if (line.Next == text.size() && (line.Next == 0 || text[line.Next - 1] != '\n'))
            return {}; // the run ends before the header block does
        if (IsBlankOrWhitespace(line.Content)) {
            const bool valid = !first && distinct >= 2 && mailOnly > 0 && (!broken || mailOnly >= kForgivingNames);
            return {valid, valid && stored};
        }
        const char lead = line.Content[0];
        if (lead == ' ' || lead == '\t') {
            if (first)
                return {};
        } else {
            const size_t nameLength = HeaderNameAt(line.Content).Length;
            if (nameLength == 0) {
                if (first || broken)
                    return {};
                broken = true;
            }
            const int k = nameLength == 0 ? -1 : CommonNameIndex(line.Content.substr(0, nameLength));
            if (k >= 0 && !(seen >> k & 1)) {
                seen |= uint64_t{1} << k;
                ++distinct;
                mailOnly += table[k].MailOnly ? 1 : 0;
                stored |= table[k].StoredOnly;
            }
        }
        p = line.Next;
    }
    return {};
}

bool TDeepHeaders::MayBeginMessage(std::string_view text) {
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        text.remove_prefix(kByteOrderMark.size());
    return HeaderNameLength(text) > 0 || text.substr(0, 5) == "From ";
}

// "From user@host" and nothing more (some mail software writes no date): the sender must hold an at sign.
bool TDeepHeaders::IsDatelessEnvelope(std::string_view line) {
    if (line.substr(0, 5) != "From ")
        return false;
    std::string_view sender = line.substr(5);
    sender = sender.substr(0, sender.find_first_of(" \t"));
    const size_t at = sender.find('@');
    return !sender.empty() && IsBlankOrWhitespace(line.substr(5 + sender.size())) && at != std::string_view::npos &&
           at > 0 && at + 1 < sender.size();
}

bool TDeepHeaders::IsEnvelopeLine(std::string_view line) {
    if (line.substr(0, 5) != "From ")
        return false;
    const std::string_view rest = line.substr(5);
    const size_t senderEnd = rest.find(' ');
    if (senderEnd == std::string_view::npos || IsBlankOrWhitespace(rest.substr(senderEnd)))
        return IsDatelessEnvelope(line);
    if (senderEnd == 0 || line.size() < 5 + 1 + 1 + 10)
        return false;
    // A time such as 13:45 somewhere in the date.
    const std::string_view date = rest.substr(senderEnd);
    for (size_t k = 1; k + 2 < date.size(); ++k)
        if (date[k] == ':' && IsDigit(date[k - 1]) && IsDigit(date[k + 1]) && IsDigit(date[k + 2]))
            return true;
    return false;
}

bool TDeepHeaders::HasFirstStoredName(std::string_view line) {
    for (std::string_view name : kFirstStoredNames)
        if (line.size() > name.size() && line[name.size()] == ':' &&
            EqualsAsciiNoCase(line.substr(0, name.size()), name))
            return true;
    return false;
}
