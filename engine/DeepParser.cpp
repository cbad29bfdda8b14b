#include "engine/DeepParser.h"

#include "engine/ByteLanes.h"
#include "engine/EmailParser.h"
#include "engine/FastStrings.h"

#include <algorithm>
#include <cstring>
#include <string>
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
// A stored message's first line, as mail software writes it: a new message begins there even without a blank line
// before it (mailboxes whose messages follow one another directly).
constexpr std::string_view kFirstStoredNames[] = {"RETURN-PATH", "DELIVERED-TO"};

constexpr size_t kLongestName = 76; // a header name longer than this is not taken for one
// A header block may hold one broken line (a value whose fold lost its leading space) where it names at least this
// many distinct mail-only fields.
constexpr unsigned kForgivingNames = 3;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool Contains(std::span<const std::string_view> names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::vector<TDeepParser::TCommonName> MakeCommonNames() {
    std::vector<TDeepParser::TCommonName> names;
    auto add = [&](std::string_view name) {
        names.push_back({name, !Contains(kSharedNames, name), Contains(kStoredNames, name)});
    };
    for (std::string_view name : TEmailParser::RecognisedNames())
        add(name);
    for (std::string_view name : kMoreMailNames)
        add(name);
    return names;
}

const std::vector<TDeepParser::TCommonName>& CommonNameTable() {
    static const std::vector<TDeepParser::TCommonName> table = MakeCommonNames();
    return table;
}

char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Index of `name` in the common-name table, or -1.
int CommonNameIndex(std::string_view name) {
    if (name.empty())
        return -1;
    const auto& table = CommonNameTable();
    for (size_t k = 0; k < table.size(); ++k)
        if (EqualsAsciiNoCase(name, table[k].Name))
            return static_cast<int>(k);
    return -1;
}

bool IsNameByte(unsigned char b) {
    return b >= 0x21 && b <= 0x7E && b != ':';
}

// Length of the name of a header-shaped line (a name of printable bytes, then a colon), 0 when the line has none.
size_t HeaderNameLength(std::string_view line) {
    const size_t scanEnd = std::min(line.size(), kLongestName + 1);
    size_t k = 0;
    while (k < scanEnd && IsNameByte(static_cast<unsigned char>(line[k])))
        ++k;
    return k > 0 && k < line.size() && line[k] == ':' ? k : 0;
}

// The line that starts at `p`: its content (line end excluded) and where the next line starts. The last line
// of a text may have no line end.
struct TLine {
    std::string_view Content;
    size_t Next;
};

TLine LineAt(std::string_view text, size_t p) {
    const void* lf = std::memchr(text.data() + p, '\n', text.size() - p);
    const size_t end = lf ? static_cast<const char*>(lf) - text.data() : text.size();
    const size_t next = lf ? end + 1 : end;
    size_t contentEnd = end;
    if (lf && contentEnd > p && text[contentEnd - 1] == '\r')
        --contentEnd;
    return {text.substr(p, contentEnd - p), next};
}

bool IsBlank(const TLine& line) {
    return line.Content.empty();
}

// A line of nothing but spaces and tabs (or nothing): mail programs take it for the blank line that closes a
// header block.
bool IsBlankOrWhitespace(std::string_view content) {
    return content.find_first_not_of(" \t") == std::string_view::npos;
}

// The name of a header line and where its colon is; the obsolete form with spaces or tabs between the name and the
// colon ("Subject : x") is taken too. Length 0: the line has no header name.
struct THeaderName {
    size_t Length = 0;
    size_t Colon = 0;
};

THeaderName HeaderNameAt(std::string_view line) {
    if (const size_t n = HeaderNameLength(line); n > 0)
        return {n, n};
    const size_t scanEnd = std::min(line.size(), kLongestName + 1);
    size_t k = 0;
    while (k < scanEnd && IsNameByte(static_cast<unsigned char>(line[k])))
        ++k;
    size_t colon = k;
    while (colon < line.size() && colon < k + 8 && (line[colon] == ' ' || line[colon] == '\t'))
        ++colon;
    if (k == 0 || colon == k || colon >= line.size() || line[colon] != ':')
        return {};
    return {k, colon};
}

bool IsDigit(char c);

// The value of a Content-Length field (digits, spaces around them), or npos.
size_t ContentLengthValue(std::string_view value) {
    const size_t first = value.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return std::string_view::npos;
    size_t length = 0;
    size_t k = first;
    for (; k < value.size() && IsDigit(value[k]) && k - first < 12; ++k)
        length = length * 10 + static_cast<size_t>(value[k] - '0');
    if (k == first || value.find_first_not_of(" \t\r", k) != std::string_view::npos)
        return std::string_view::npos;
    return length;
}

// Position of `upperNeedle` in `text` with ASCII case ignored, or npos.
size_t FindNoCase(std::string_view text, std::string_view upperNeedle) {
    if (text.size() < upperNeedle.size())
        return std::string_view::npos;
    for (size_t k = 0; k + upperNeedle.size() <= text.size(); ++k)
        if (EqualsAsciiNoCase(text.substr(k, upperNeedle.size()), upperNeedle))
            return k;
    return std::string_view::npos;
}

bool StartsWithFirstStoredName(std::string_view line) {
    if (line.empty() || (AsciiUpper(line[0]) != 'R' && AsciiUpper(line[0]) != 'D'))
        return false;
    for (std::string_view name : kFirstStoredNames)
        if (line.size() > name.size() && line[name.size()] == ':' &&
            EqualsAsciiNoCase(line.substr(0, name.size()), name))
            return true;
    return false;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The MIME structure of the message being cut: the multipart boundaries declared and not yet closed, and whether
// its whole body is an attached message. While either holds, no new message begins inside it.
class TMimeState {
public:
    void Reset() {
        open_.clear();
        attachedBody_ = false;
        inContentType_ = false;
        boundaryMissing_ = false;
        multipart_ = false;
    }
    bool Protects() const { return attachedBody_ || !open_.empty(); }

    // A header line (name and the text after its colon) or a folded continuation of the previous one.
    void HeaderLine(std::string_view name, std::string_view value, bool topLevel) {
        inContentType_ = EqualsAsciiNoCase(name, "CONTENT-TYPE");
        if (inContentType_)
            ContentTypeText(value, topLevel);
    }
    void Continuation(std::string_view text, bool topLevel) {
        if (inContentType_)
            ContentTypeText(text, topLevel);
    }
    void EndOfHeaderLines() {
        inContentType_ = false;
        boundaryMissing_ = multipart_ && open_.empty();
    }

    // A body line: a boundary line closes its multipart ("--b--"); a Content-Type line of a part or of an
    // attached message may declare a new boundary.
    void BodyLine(std::string_view line) {
        // A multipart whose boundary parameter was lost: its first delimiter line tells the boundary.
        if (boundaryMissing_ && line.size() > 2 && line[0] == '-' && line[1] == '-' && line[2] != ' ') {
            open_.emplace_back(line.substr(2));
            boundaryMissing_ = false;
            return;
        }
        if (line.size() >= 2 && line[0] == '-' && line[1] == '-' && !open_.empty()) {
            for (size_t k = open_.size(); k-- > 0;) {
                const std::string& b = open_[k];
                if (line.size() >= 4 + b.size() && line.compare(2, b.size(), b) == 0 &&
                    line.compare(2 + b.size(), 2, "--") == 0) {
                    open_.resize(k);
                    break;
                }
            }
            inContentType_ = false;
            return;
        }
        if (line.empty() || line[0] == ' ' || line[0] == '\t') {
            if (!line.empty())
                Continuation(line, false);
            else
                inContentType_ = false;
            return;
        }
        // Only a Content-Type line matters here; most body lines are settled by their first byte.
        const size_t nameLength = (line[0] | 0x20) == 'c' ? HeaderNameLength(line) : 0;
        if (nameLength > 0)
            HeaderLine(line.substr(0, nameLength), line.substr(nameLength + 1), false);
        else
            inContentType_ = false;
    }

private:
    void ContentTypeText(std::string_view text, bool topLevel) {
        if (topLevel && FindNoCase(text, "MESSAGE/RFC822") != std::string_view::npos)
            attachedBody_ = true;
        if (topLevel && FindNoCase(text, "MULTIPART/") != std::string_view::npos)
            multipart_ = true;
        const size_t at = FindNoCase(text, "BOUNDARY=");
        if (at == std::string_view::npos)
            return;
        std::string_view value = text.substr(at + 9);
        if (!value.empty() && value[0] == '"') {
            value.remove_prefix(1);
            value = value.substr(0, value.find('"'));
        } else {
            size_t end = 0;
            while (end < value.size() && value[end] != ';' && value[end] != ' ' && value[end] != '\t')
                ++end;
            value = value.substr(0, end);
        }
        if (!value.empty() && open_.size() < 64)
            open_.emplace_back(value);
    }

    std::vector<std::string> open_;
    bool attachedBody_ = false;
    bool inContentType_ = false;
    bool multipart_ = false;
    bool boundaryMissing_ = false;
};

} // namespace

// "From user@host" and nothing more (some mail software writes no date): the sender must hold an at sign.
bool TDeepParser::IsDatelessEnvelope(std::string_view line) const {
    if (line.substr(0, 5) != "From ")
        return false;
    std::string_view sender = line.substr(5);
    sender = sender.substr(0, sender.find_first_of(" \t"));
    const size_t at = sender.find('@');
    return !sender.empty() && IsBlankOrWhitespace(line.substr(5 + sender.size())) && at != std::string_view::npos &&
           at > 0 && at + 1 < sender.size();
}

std::span<const TDeepParser::TCommonName> TDeepParser::CommonNames() {
    return CommonNameTable();
}

TDeepParser::THeaderBlock TDeepParser::HeaderBlockAt(std::string_view text) const {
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

// Where the body of an mbox member ends by its Content-Length (`length` bytes from `bodyFrom`): there only when a
// blank line and the next envelope line (or the run's end) follow, else 0 (the length is not trusted).
size_t TDeepParser::ContentLengthEnd(std::string_view run, size_t bodyFrom, size_t length) const {
    if (length > run.size() - bodyFrom)
        return 0;
    const size_t end = bodyFrom + length;
    if (end == run.size())
        return end;
    const TLine blank = LineAt(run, end);
    if (!IsBlank(blank) || blank.Next == end)
        return 0;
    if (blank.Next == run.size() || IsEnvelopeLine(LineAt(run, blank.Next).Content))
        return end;
    return 0;
}

bool TDeepParser::MayBeginMessage(std::string_view text) const {
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        text.remove_prefix(kByteOrderMark.size());
    return HeaderNameLength(text) > 0 || text.substr(0, 5) == "From ";
}

bool TDeepParser::IsEnvelopeLine(std::string_view line) const {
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

// One pass per line. Outside a message, a line may begin one where rule allows a start (run start, after a blank
// line or an envelope line, at a sector start; after a blank line the block must be strong). Inside one, the header
// block stores its fields and MIME declarations; the body ends at an envelope line that follows a blank line (the blank
// line and the envelope line belong to no message), or, outside any open multipart or attached message, where a strong
// header block begins after a blank line, at a sector start, or with a stored message's first name. The message is
// handed on at once.
void TDeepParser::SplitMessages(std::string_view run, uint64_t runOffset, uint32_t sectorSize, IMessagePump& pump,
                                const TRecordSink& sink) const {
    enum class TState { Outside, Header, Body };
    TState state = TState::Outside;
    TEmailView current; // From, To, Subject and Date as the last line of each in the header block gives them
    TMimeState mime;
    size_t start = 0;
    size_t bodyStart = std::string_view::npos;
    bool afterEnvelope = false; // the current message began after an envelope line
    bool mboxMember = false;    // and that line followed a blank line: a member of an mbox after another one
    size_t contentLength = std::string_view::npos; // an mbox member's Content-Length
    size_t trustedEnd = 0;                         // where that length ends the body: no message begins inside it
    bool previousBlank = true;                     // the run's start is a place where a message may begin
    bool previousEnvelope = false;
    bool previousEnvelopeAfterBlank = false;
    size_t previousStart = 0;

    auto finish = [&](size_t end) {
        current.FullText = run.substr(start, end - start);
        if (bodyStart != std::string_view::npos && bodyStart <= end)
            current.Body = run.substr(bodyStart, end - bodyStart);
        sink(current, start);
        current = TEmailView();
        state = TState::Outside;
    };
    auto begin = [&](size_t p, bool fromEnvelope) {
        start = p;
        bodyStart = std::string_view::npos;
        afterEnvelope = fromEnvelope;
        mboxMember = fromEnvelope && previousEnvelopeAfterBlank;
        contentLength = std::string_view::npos;
        trustedEnd = 0;
        mime.Reset();
        state = TState::Header;
    };
    // The first sector start at or after the line being looked at, moved along with the lines (no division per
    // line); npos without sectors.
    uint64_t sectorStart = sectorSize > 0 ? (sectorSize - runOffset % sectorSize) % sectorSize : UINT64_MAX;
    auto atSectorStart = [&](size_t p) { return p == sectorStart; };

    size_t p = 0;
    for (;;) {
        pump.ProcessMessages();
        if (p >= run.size())
            break;
        TLine line = LineAt(run, p);
        while (sectorStart < p)
            sectorStart += sectorSize;
        // A sector start inside the line where a message begins: the line is cut there, and the next pass, at
        // the sector start, begins that message.
        const uint64_t nextSectorStart = sectorStart > p ? sectorStart : sectorStart + sectorSize;
        const bool sectorStartInside = sectorSize > 0 && nextSectorStart < line.Next;
        auto cutAtSectorStart = [&](bool strong) {
            const uint64_t next = nextSectorStart;
            const THeaderBlock block = HeaderBlockAt(run.substr(next));
            if (!(strong ? block.Strong : block.Valid))
                return false;
            line = {run.substr(p, next - p), static_cast<size_t>(next)};
            return true;
        };
        switch (state) {
        case TState::Outside: {
            // A block whose first name is no common one ("K8Return-Path": a few stray bytes before a message) gives
            // way to a block at a sector start inside its first line.
            const bool candidate = previousBlank || previousEnvelope || atSectorStart(p);
            auto startsWell = [&] {
                return previousEnvelope || CommonNameIndex(line.Content.substr(0, HeaderNameLength(line.Content))) >= 0;
            };
            if (sectorStartInside && !(candidate && startsWell()) && cutAtSectorStart(false))
                break;
            // Where a file or an mbox member begins (run start, sector start, after an envelope line) any header
            // block begins a message; after a blank line amid other text, only one that a stored message has:
            // documents quote the From, To and Subject lines of mail, seldom its Received or Message-ID lines.
            const bool whereFilesBegin = p == 0 || previousEnvelope || atSectorStart(p);
            if (candidate) {
                const THeaderBlock block = HeaderBlockAt(run.substr(p));
                if (whereFilesBegin ? block.Valid : block.Strong)
                    begin(p, previousEnvelope);
            }
            break;
        }
        case TState::Body:
            if (p < trustedEnd) {
                mime.BodyLine(line.Content);
            } else if (previousBlank && IsEnvelopeLine(line.Content) &&
                       (!IsDatelessEnvelope(line.Content) || HeaderBlockAt(run.substr(line.Next)).Valid)) {
                finish(previousStart);
            } else if (!mime.Protects() &&
                       (previousBlank || atSectorStart(p) || StartsWithFirstStoredName(line.Content)) &&
                       HeaderBlockAt(run.substr(p)).Strong) {
                finish(p);
                begin(p, false);
            } else {
                if (sectorStartInside && !mime.Protects())
                    cutAtSectorStart(true);
                mime.BodyLine(line.Content);
            }
            break;
        case TState::Header:
            break;
        }
        const bool blank = IsBlank(line);
        if (state == TState::Header) {
            std::string_view content = line.Content;
            if (p == start && content.substr(0, kByteOrderMark.size()) == kByteOrderMark)
                content.remove_prefix(kByteOrderMark.size());
            if (IsBlankOrWhitespace(content)) {
                state = TState::Body;
                bodyStart = p;
                mime.EndOfHeaderLines();
                if (contentLength != std::string_view::npos)
                    trustedEnd = ContentLengthEnd(run, line.Next, contentLength);
            } else if (content[0] == ' ' || content[0] == '\t') {
                mime.Continuation(content, true);
            } else if (const THeaderName header = HeaderNameAt(content); header.Length > 0) {
                const std::string_view name = content.substr(0, header.Length);
                const std::string_view value = content.substr(header.Colon + 1);
                TEmailParser::StoreField(name, value, current);
                mime.HeaderLine(name, value, true);
                if (afterEnvelope && EqualsAsciiNoCase(name, "CONTENT-LENGTH"))
                    contentLength = ContentLengthValue(value);
            }
        }
        previousEnvelope = state == TState::Outside && !blank && IsEnvelopeLine(line.Content);
        previousEnvelopeAfterBlank = previousEnvelope && previousBlank && p > 0;
        previousBlank = blank;
        previousStart = p;
        p = line.Next;
        // Outside a message, lines that are neither blank nor possible envelope lines change nothing: pass them
        // in one stride, up to the line that holds the next sector start.
        if (state == TState::Outside && !blank && !previousEnvelope && p < run.size()) {
            while (sectorStart < p)
                sectorStart += sectorSize;
            const size_t lastStart =
                sectorStart == p ? p : LastLineStart(run.data(), p, std::min<uint64_t>(sectorStart, run.size()));
            const size_t next = NextNoteworthyLine(run.data(), p, lastStart);
            previousStart = next; // unused outside a message
            p = next;
        }
    }
    if (state == TState::Outside)
        return;
    size_t end = run.size();
    // An mbox member after another one that reaches the run's end carries the blank line the mailbox puts after
    // each message; a message file that begins with an envelope line keeps its last blank line.
    if (mboxMember && state == TState::Body && end >= 2 && run[end - 1] == '\n') {
        const size_t lastLine = run.rfind('\n', end - 2);
        const std::string_view last = run.substr(lastLine + 1, end - lastLine - 1);
        if (lastLine != std::string_view::npos && lastLine + 1 > bodyStart && (last == "\n" || last == "\r\n"))
            end = lastLine + 1;
    }
    finish(end);
}

void TDeepParser::SplitFramed(std::string_view run, uint64_t runOffset, uint32_t sectorSize, IMessagePump& pump,
                              const TRecordSink& sink) const {
    // A file that keeps its mbox envelope line: the message begins after it.
    const TLine first = LineAt(run, 0);
    const size_t start = IsEnvelopeLine(first.Content) ? first.Next : 0;
    if (!HeaderBlockAt(run.substr(start)).Valid) {
        SplitMessages(run, runOffset, sectorSize, pump, sink);
        return;
    }
    TEmailView email;
    email.FullText = run.substr(start);
    size_t p = start + (run.substr(start, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0);
    for (;;) {
        const TLine line = LineAt(run, p);
        if (IsBlank(line)) {
            email.Body = run.substr(p);
            break;
        }
        if (const size_t n = HeaderNameLength(line.Content); n > 0)
            TEmailParser::StoreField(line.Content.substr(0, n), line.Content.substr(n + 1), email);
        p = line.Next;
    }
    pump.ProcessMessages();
    sink(email, start);
}
