// The reading view under the list: the selected message as a mail reader shows it (a summary of its header, From,
// To, Cc, Date and Subject decoded, its attachments with their sizes, then its readable text), or, with View >
// Message Source, its stored text unchanged; a box of its attachments and Save Attachment..., which writes the
// chosen attachment's decoded bytes into a new file (never over a file that is there).
#pragma once

#include "engine/MailDecoder.h"
#include "ui/FoundMessages.h"

#include <windows.h>

#include <functional>
#include <string>

class TReadingView {
public:
    // Asks where to save an attachment: (owner, suggested file name in UTF-8) -> path in UTF-8, empty on cancel.
    using TFilePicker = std::function<std::string(HWND, const std::string&)>;

    TReadingView();

    // Makes the text (a rich edit, Unicode on the NT family), the attachments box and the Save Attachment button
    // as children of `parent`; the parent places them.
    void Create(HWND parent);
    HWND Text() const { return Text_; }
    HWND Attachments() const { return Attachments_; }
    HWND SaveButton() const { return SaveButton_; }

    // Shows `message` of `messages` (-1: nothing).
    void Show(const TFoundMessages& messages, int message);
    // Shows a message given by its full text.
    void ShowText(std::string fullText);
    // Shows again, as read or as stored.
    void SetSource(bool source);
    bool Source() const { return Source_; }
    // What the view shows (UTF-8): the header summary and the readable text, or the stored text.
    static std::string ReadingText(const TDecodedMail& mail);
    // "2 KB", "1.5 MB", "10 bytes".
    static std::string SizeText(uint64_t bytes);

    void SetFilePicker(TFilePicker picker) { FilePicker = std::move(picker); }
    // Told the new text control when the view makes it afresh (see Refresh).
    void SetTextReplaced(std::function<void(HWND)> replaced) { TextReplaced = std::move(replaced); }
    // Saves the attachment chosen in the box, asking where. Returns what to tell the user: where it was written
    // (and under which free name), or why not; empty when the user cancelled or there is nothing to save.
    struct TSaveOutcome {
        bool Written = false;
        std::string Text;
    };
    TSaveOutcome SaveAttachment(HWND owner);

private:
    void Refresh();
    HWND CreateText(HWND parent) const;
    void RenewTextControl();

    HWND Text_ = nullptr;
    HWND Attachments_ = nullptr;
    HWND SaveButton_ = nullptr;
    TFilePicker FilePicker;
    std::function<void(HWND)> TextReplaced;
    bool Source_ = false;
    int Message = -1; // -1: nothing shown
    std::string FullText; // the shown message's, for its attachments
    TDecodedMail Mail;
};
