#include "engine/DeepParser.h"

#include "engine/ByteLanes.h"
#include "engine/DeepHeaders.h"
#include "engine/EmailParser.h"
#include "engine/FastStrings.h"
#include "engine/MailLines.h"
#include "engine/MimeState.h"

#include <algorithm>

namespace {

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

// Where the last line of a message that reaches the run's end has no line end, it is kept when it reads as text:
// ASCII, UTF-8, or 8-bit text with few bytes above 0x7F (random bytes are mostly above it and seldom UTF-8).
bool ReadsAsText(std::string_view line) {
    size_t high = 0;
    bool utf8 = true;
    for (size_t k = 0; k < line.size(); ++k) {
        const auto lead = static_cast<unsigned char>(line[k]);
        if (lead < 0x80)
            continue;
        ++high;
        const size_t follow = lead >= 0xC2 && lead <= 0xDF   ? 1
                              : lead >= 0xE0 && lead <= 0xEF ? 2
                              : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                             : 0;
        size_t f = 1;
        while (f <= follow && k + f < line.size() && (static_cast<unsigned char>(line[k + f]) & 0xC0) == 0x80)
            ++f;
        if (follow == 0 || f <= follow) {
            utf8 = false;
            continue;
        }
        high += follow;
        k += follow;
    }
    return utf8 || high * 4 <= line.size();
}

// One cut of one run, line by line. Outside a message, a line may begin one where a start is allowed (the run's
// start, after a blank line or an envelope line, at a sector start; after a blank line amid other text the block
// must be strong; and at any line start where a strong block ends at a blank line). Inside one, the header block stores its fields and MIME declarations; the body ends at an
// envelope line that follows a blank line (the blank line and the envelope line belong to no message), or,
// outside any open multipart or attached message, where a strong header block begins after a blank line, at a
// sector start, or with a stored message's first name. Each message is handed on as soon as it ends.
class TRunCutter {
public:
    TRunCutter(std::string_view run, uint64_t runOffset, uint32_t sectorSize, bool cleanEnd, IMessagePump& pump,
               const TRecordSink& sink)
        : run_(run), sectorSize_(sectorSize), cleanEnd_(cleanEnd),
          sectorStart_(sectorSize > 0 ? (sectorSize - runOffset % sectorSize) % sectorSize : UINT64_MAX),
          pump_(pump), sink_(sink) {}

    void Cut() {
        for (;;) {
            pump_.ProcessMessages();
            if (p_ >= run_.size())
                break;
            TLine line = LineAt(run_, p_);
            MoveSectorStartTo(p_);
            if (state_ == TState::Outside && IsBlank(line)) {
                if (const size_t start = StrongBlockBefore(p_); start != std::string_view::npos) {
                    // The lines passed since `start` are its header block: the next pass takes them again.
                    Begin(start, false);
                    p_ = start;
                    continue;
                }
            }
            if (state_ == TState::Outside)
                LookOutside(line);
            else if (state_ == TState::Body)
                LookInBody(line);
            const bool blank = IsBlank(line);
            if (state_ == TState::Header)
                TakeHeaderLine(line);
            StepPast(line, blank);
            if (state_ == TState::Outside && !blank && !previousEnvelope_ && p_ < run_.size())
                PassQuietLines();
        }
        if (state_ != TState::Outside)
            Finish(LastMessageEnd());
    }

private:
    enum class TState { Outside, Header, Body };

    // The first sector start at or after `p`, moved along with the lines (no division per line); npos without
    // sectors.
    void MoveSectorStartTo(size_t p) {
        while (sectorStart_ < p)
            sectorStart_ += sectorSize_;
    }
    // Where a message begins at a sector start inside `line` after its first byte (any header block, or a strong
    // one), the line is cut at the first such sector start, and the next pass, there, begins that message. Every
    // sector start of a long line is tried: a file may begin at any of them.
    bool CutAtSectorStartWithin(TLine& line, bool strong) const {
        if (sectorSize_ == 0)
            return false;
        for (uint64_t at = sectorStart_ > p_ ? sectorStart_ : sectorStart_ + sectorSize_; at < line.Next;
             at += sectorSize_) {
            const TDeepHeaders::THeaderBlock block = TDeepHeaders::HeaderBlockAt(run_.substr(at));
            if (strong ? block.Strong : block.Valid) {
                line = {run_.substr(p_, at - p_), static_cast<size_t>(at)};
                return true;
            }
        }
        return false;
    }

    // A line outside a message: does one begin here?
    void LookOutside(TLine& line) {
        const bool atSectorStart = p_ == sectorStart_;
        const bool candidate = previousBlank_ || previousEnvelope_ || atSectorStart;
        // A block whose first name is no common one ("K8Return-Path": a few stray bytes before a message) gives
        // way to a block at a sector start inside its first line.
        const auto startsWell = [&] {
            return previousEnvelope_ ||
                   TDeepHeaders::CommonNameIndex(line.Content.substr(0, HeaderNameLength(line.Content))) >= 0;
        };
        if (!(candidate && startsWell()) && CutAtSectorStartWithin(line, false))
            return;
        if (!candidate)
            return;
        // Where a file or an mbox member begins (run start, sector start, after an envelope line) any header
        // block begins a message; after a blank line amid other text, only one that a stored message has:
        // documents quote the From, To and Subject lines of mail, seldom its Received or Message-ID lines.
        const bool whereFilesBegin = p_ == 0 || previousEnvelope_ || atSectorStart;
        lookedFrom_ = p_;
        const TDeepHeaders::THeaderBlock block = TDeepHeaders::HeaderBlockAt(run_.substr(p_));
        if (whereFilesBegin ? block.Valid : block.Strong)
            Begin(p_, previousEnvelope_);
    }

    // The first line of a strong header block that the blank line at `blank` closes, among the lines passed outside
    // a message (header lines and folded continuations right before it); npos when there is none. A stored
    // message's header block is evidence enough wherever a line starts, also right after other text; but a block
    // whose lines above are folded continuations is the tail of a longer one (a fragment), not a message.
    size_t StrongBlockBefore(size_t blank) const {
        const size_t floor =
            std::max(outsideFrom_, blank > TDeepHeaders::kHeaderBlockLimit ? blank - TDeepHeaders::kHeaderBlockLimit : 0);
        size_t start = std::string_view::npos;
        size_t earliest = std::string_view::npos; // the first line of the header-shaped stretch
        for (size_t q = blank; q > floor;) {
            const size_t from = LastLineStart(run_.data(), floor, q - 1);
            if (from == floor && from != outsideFrom_ && run_[from - 1] != '\n')
                break; // the line begins before the floor
            const std::string_view content = LineAt(run_, from).Content;
            if (content.empty())
                break;
            if (HeaderNameAt(content).Length > 0)
                start = from;
            else if (content[0] != ' ' && content[0] != '\t')
                break;
            earliest = from;
            q = from;
        }
        if (start == std::string_view::npos || start != earliest || start == lookedFrom_)
            return std::string_view::npos;
        return TDeepHeaders::HeaderBlockAt(run_.substr(start)).Strong ? start : std::string_view::npos;
    }

    // A body line: does the message end here, and does another begin?
    void LookInBody(TLine& line) {
        if (p_ < trustedEnd_) {
            mime_.BodyLine(line.Content);
        } else if (trustedEnd_ > 0 && p_ <= trustedEnd_ + 2 && TDeepHeaders::IsEnvelopeLine(line.Content)) {
            // The envelope line right after a body that Content-Length measured: the message ends with that body
            // (a body without a final line end is followed by one line end only, as mutt writes it). That end
            // stands for the blank line before an envelope line.
            Finish(trustedEnd_);
            previousBlank_ = true;
        } else if (EnvelopeEnds(line)) {
            Finish(previousStart_);
        } else if (!mime_.Protects() &&
                   (previousBlank_ || p_ == sectorStart_ || TDeepHeaders::StartsWithFirstStoredName(line.Content)) &&
                   TDeepHeaders::HeaderBlockAt(run_.substr(p_)).Strong) {
            Finish(p_);
            Begin(p_, false);
        } else {
            if (!mime_.Protects())
                CutAtSectorStartWithin(line, true);
            mime_.BodyLine(line.Content);
        }
    }
    // An envelope line after a blank line ends the message before that blank line (one without a date only
    // where a header block follows it).
    bool EnvelopeEnds(const TLine& line) const {
        return previousBlank_ && TDeepHeaders::IsEnvelopeLine(line.Content) &&
               (!TDeepHeaders::IsDatelessEnvelope(line.Content) ||
                TDeepHeaders::HeaderBlockAt(run_.substr(line.Next)).Valid);
    }

    // A line of the header block: its field is stored, its MIME declarations noted; a blank line ends the block.
    void TakeHeaderLine(const TLine& line) {
        std::string_view content = line.Content;
        if (p_ == start_ && content.substr(0, kByteOrderMark.size()) == kByteOrderMark)
            content.remove_prefix(kByteOrderMark.size());
        if (IsBlankOrWhitespace(content)) {
            state_ = TState::Body;
            bodyStart_ = p_;
            mime_.EndOfHeaderLines();
            if (contentLength_ != std::string_view::npos)
                trustedEnd_ = ContentLengthEnd(line.Next, contentLength_);
        } else if (content[0] == ' ' || content[0] == '\t') {
            mime_.Continuation(content);
        } else if (const THeaderName header = HeaderNameAt(content); header.Length > 0) {
            const std::string_view name = content.substr(0, header.Length);
            const std::string_view value = content.substr(header.Colon + 1);
            TEmailParser::StoreField(name, value, current_);
            mime_.HeaderLine(name, value);
            if (afterEnvelope_ && EqualsAsciiNoCase(name, "CONTENT-LENGTH"))
                contentLength_ = ContentLengthValue(value);
        }
    }

    // Where the body of an mbox member ends by its Content-Length (`length` bytes from `bodyFrom`): there only
    // when a blank line and the next envelope line (or the run's end) follow, else 0 (the length is not trusted).
    size_t ContentLengthEnd(size_t bodyFrom, size_t length) const {
        if (length > run_.size() - bodyFrom)
            return 0;
        const size_t end = bodyFrom + length;
        if (end == run_.size())
            return end;
        const TLine blank = LineAt(run_, end);
        if (!IsBlank(blank) || blank.Next == end)
            return 0;
        if (blank.Next == run_.size() || TDeepHeaders::IsEnvelopeLine(LineAt(run_, blank.Next).Content))
            return end;
        return 0;
    }

    // An envelope line counts where a mailbox puts one: at the start of the file (the run's start, a sector start)
    // or after a blank line, as mail programs read mailboxes; one amid other text is an example in a document (a
    // man page shows the lines git format-patch writes).
    void StepPast(const TLine& line, bool blank) {
        previousEnvelope_ = state_ == TState::Outside && !blank && (previousBlank_ || p_ == sectorStart_) &&
                            TDeepHeaders::IsEnvelopeLine(line.Content);
        previousEnvelopeAfterBlank_ = previousEnvelope_ && previousBlank_ && p_ > 0;
        previousBlank_ = blank;
        previousStart_ = p_;
        p_ = line.Next;
    }

    // Outside a message, lines that are neither blank nor possible envelope lines change nothing: they are passed
    // in one stride, up to the line that holds the next sector start where a message or an envelope line may
    // begin. A sector start where neither can (no header name, no "From " there) changes nothing either: the line
    // that holds it is passed like the others, with a pump point for each such sector.
    void PassQuietLines() {
        MoveSectorStartTo(p_);
        uint64_t stop = sectorStart_;
        size_t from = p_;
        while (stop < run_.size() && !MayBeginAt(stop)) {
            const size_t next = NextNoteworthyLine(run_.data(), from, stop);
            if (next < stop) {
                p_ = next;
                previousStart_ = p_;
                return;
            }
            pump_.ProcessMessages();
            from = stop;
            stop += sectorSize_;
        }
        const size_t lastStart =
            stop == from ? from : LastLineStart(run_.data(), p_, std::min<uint64_t>(stop, run_.size()));
        p_ = NextNoteworthyLine(run_.data(), std::min(from, lastStart), lastStart);
        previousStart_ = p_; // unused outside a message
    }
    // The first gate of a header block (a header name, after a byte order mark) or an envelope line's start.
    bool MayBeginAt(size_t at) const {
        std::string_view text = run_.substr(at);
        if (text.substr(0, 5) == "From ")
            return true;
        if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
            text.remove_prefix(kByteOrderMark.size());
        return HeaderNameAt(text).Length > 0;
    }

    void Begin(size_t p, bool fromEnvelope) {
        start_ = p;
        bodyStart_ = std::string_view::npos;
        afterEnvelope_ = fromEnvelope;
        mboxMember_ = fromEnvelope && previousEnvelopeAfterBlank_;
        contentLength_ = std::string_view::npos;
        trustedEnd_ = 0;
        mime_.Reset();
        state_ = TState::Header;
    }

    void Finish(size_t end) {
        current_.FullText = run_.substr(start_, end - start_);
        if (bodyStart_ != std::string_view::npos && bodyStart_ <= end)
            current_.Body = run_.substr(bodyStart_, end - bodyStart_);
        sink_(current_, start_);
        current_ = TEmailView();
        state_ = TState::Outside;
        outsideFrom_ = end;
    }

    // Where the message open at the run's end ends. An mbox member after another one that reaches the run's end
    // carries the blank line the mailbox puts after each message; a message file that begins with an envelope
    // line keeps its last blank line.
    size_t LastMessageEnd() const {
        size_t end = run_.size();
        if (mboxMember_ && state_ == TState::Body && end >= 2 && run_[end - 1] == '\n') {
            const size_t lastLine = run_.rfind('\n', end - 2);
            const std::string_view last = run_.substr(lastLine + 1, end - lastLine - 1);
            if (lastLine != std::string_view::npos && lastLine + 1 > bodyStart_ && (last == "\n" || last == "\r\n"))
                end = lastLine + 1;
        }
        // A last line without a line end is the message's own only where the run ends cleanly (at a NUL, the
        // volume's end, the end of the data) and the line reads as text; otherwise it is the stale bytes of what
        // the space held before.
        if (state_ == TState::Body && end > 0 && run_[end - 1] != '\n') {
            const size_t lastLineEnd = run_.rfind('\n', end - 1);
            const size_t lastLine = lastLineEnd == std::string_view::npos ? 0 : lastLineEnd + 1;
            if (lastLine > bodyStart_ && (!cleanEnd_ || !ReadsAsText(run_.substr(lastLine, end - lastLine))))
                end = lastLine;
        }
        return end;
    }

    const std::string_view run_;
    const uint32_t sectorSize_;
    const bool cleanEnd_; // the run ends at a NUL, the volume's end or the end of the data
    uint64_t sectorStart_;
    IMessagePump& pump_;
    const TRecordSink& sink_;

    size_t p_ = 0; // where the line being looked at starts
    TState state_ = TState::Outside;
    // The message being cut: From, To, Subject and Date as the last line of each in the header block gives them.
    TEmailView current_;
    TMimeState mime_;
    size_t start_ = 0;
    size_t bodyStart_ = std::string_view::npos;
    bool afterEnvelope_ = false; // the message began after an envelope line
    bool mboxMember_ = false;    // and that line followed a blank line: a member of an mbox after another one
    size_t contentLength_ = std::string_view::npos; // an mbox member's Content-Length
    size_t trustedEnd_ = 0;                         // where that length ends the body: no message begins inside it
    // The line before the one being looked at.
    bool previousBlank_ = true; // the run's start is a place where a message may begin
    bool previousEnvelope_ = false;
    bool previousEnvelopeAfterBlank_ = false;
    size_t previousStart_ = 0;
    size_t outsideFrom_ = 0;                       // where the last message ended (the run's start before any)
    size_t lookedFrom_ = std::string_view::npos; // the last line where a message was looked for outside one
};

} // namespace

void TDeepParser::SplitMessages(std::string_view run, uint64_t runOffset, uint32_t sectorSize, IMessagePump& pump,
                                const TRecordSink& sink, bool cleanEnd) const {
    TRunCutter(run, runOffset, sectorSize, cleanEnd, pump, sink).Cut();
}

void TDeepParser::SplitFramed(std::string_view run, uint64_t runOffset, uint32_t sectorSize, IMessagePump& pump,
                              const TRecordSink& sink) const {
    // A file that keeps its mbox envelope line: the message begins after it.
    const TLine first = LineAt(run, 0);
    const size_t start = TDeepHeaders::IsEnvelopeLine(first.Content) ? first.Next : 0;
    if (!TDeepHeaders::HeaderBlockAt(run.substr(start)).Valid) {
        SplitMessages(run, runOffset, sectorSize, pump, sink, true);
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
