/*
 * Follows, line by line, the multipart boundaries a message opens and closes, so the splitter
 * knows where a new message may not begin. Header and Folded pass Content-Type text, from the
 * message's own header block or from a body part, to ContentTypeText, which pushes each boundary
 * onto open_. Body lines starting with "--" pop it back. EndOfHeaderLines must run after the
 * message's own header block ends.
 */
#include "engine/MimeState.h"

#include "engine/FastStrings.h"
#include "engine/MailLines.h"

void TMimeState::Reset() {
    open_.clear();
    attachedBody_ = false;
    inContentType_ = false;
    boundaryMissing_ = false;
    multipart_ = false;
}

void TMimeState::EndOfHeaderLines() {
    inContentType_ = false;
    // A multipart declared with no readable boundary: the first delimiter line of the body then
    // supplies it.
    boundaryMissing_ = multipart_ && open_.empty();
}

void TMimeState::Header(std::string_view name, std::string_view value, bool topLevel) {
    inContentType_ = EqualsAsciiNoCase(name, "CONTENT-TYPE");
    if (inContentType_)
        ContentTypeText(value, topLevel);
}

void TMimeState::Folded(std::string_view text, bool topLevel) {
    if (inContentType_)
        ContentTypeText(text, topLevel);
}

void TMimeState::MarkedBodyLine(std::string_view line) {
    // A multipart whose boundary parameter was lost: its first delimiter line tells the boundary.
    if (boundaryMissing_ && line.size() > 2 && line[0] == '-' && line[1] == '-' && line[2] != ' ') {
        open_.emplace_back(line.substr(2));
        boundaryMissing_ = false;
        return;
    }
    if (line.size() >= 2 && line[0] == '-' && line[1] == '-' && !open_.empty()) {
        // Searches from the innermost boundary outward; a closing "--b--" drops b and every
        // boundary nested inside it. Open {a, b} and the line "--a--" leave none open. A plain
        // "--b" delimiter drops nothing.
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
            Folded(line, false);
        else
            inContentType_ = false;
        return;
    }
    // Only a Content-Type line matters here.
    const size_t nameLength = (line[0] | 0x20) == 'c' ? HeaderNameLength(line) : 0;
    if (nameLength > 0)
        Header(line.substr(0, nameLength), line.substr(nameLength + 1), false);
    else
        inContentType_ = false;
}

void TMimeState::ContentTypeText(std::string_view text, bool topLevel) {
    // Only the message's own Content-Type sets these flags; a part's Content-Type adds boundaries
    // only.
    if (topLevel && FindNoCase(text, "MESSAGE/RFC822") != std::string_view::npos)
        attachedBody_ = true;
    if (topLevel && FindNoCase(text, "MULTIPART/") != std::string_view::npos)
        multipart_ = true;
    const size_t at = FindNoCase(text, "BOUNDARY=");
    if (at == std::string_view::npos)
        return;
    std::string_view value = text.substr(at + 9);
    // A quoted value ends at the next quote, so boundary="x y" gives "x y". An unquoted one ends
    // at ';', a space or a tab.
    if (!value.empty() && value[0] == '"') {
        value.remove_prefix(1);
        value = value.substr(0, value.find('"'));
    } else {
        size_t end = 0;
        while (end < value.size() && value[end] != ';' && value[end] != ' ' && value[end] != '\t')
            ++end;
        value = value.substr(0, end);
    }
    // Past kMaxOpen, boundaries are not followed.
    if (!value.empty() && open_.size() < kMaxOpen)
        open_.emplace_back(value);
}
