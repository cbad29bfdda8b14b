// The MIME structure of a message the deep splitter is cutting: the multipart boundaries declared and not yet
// closed, and whether its whole body is an attached message. While either holds, no new message begins inside it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class TMimeState {
public:
    // A new message begins.
    void Reset();
    // No new message may begin here: a multipart is open or the body is an attached message.
    bool Protects() const { return attachedBody_ || !open_.empty(); }

    // A header line of the message's own header block (name and the text after its colon), a folded continuation
    // of the previous one, and the blank line that ends the block.
    void HeaderLine(std::string_view name, std::string_view value) { Header(name, value, true); }
    void Continuation(std::string_view text) { Folded(text, true); }
    void EndOfHeaderLines();

    // A body line: a boundary line closes its multipart ("--b--"); a Content-Type line of a part or of an
    // attached message may declare a new boundary. Most body lines are settled by their first byte, here.
    void BodyLine(std::string_view line) {
        if (!line.empty() && line[0] != '-' && line[0] != ' ' && line[0] != '\t' && (line[0] | 0x20) != 'c') {
            inContentType_ = false;
            return;
        }
        MarkedBodyLine(line);
    }

private:
    // The most boundaries kept open at once (deeper nesting is not followed).
    static constexpr size_t kMaxOpen = 64;

    // A body line that is empty or begins with '-', a space, a tab or a C.
    void MarkedBodyLine(std::string_view line);
    void Header(std::string_view name, std::string_view value, bool topLevel);
    void Folded(std::string_view text, bool topLevel);
    void ContentTypeText(std::string_view text, bool topLevel);

    std::vector<std::string> open_;
    bool attachedBody_ = false;
    bool inContentType_ = false;
    bool multipart_ = false;
    bool boundaryMissing_ = false;
};
