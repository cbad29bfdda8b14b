/*
 * Shows one found message in a read-only rich edit, either as a reading view (decoded headers, an
 * attachments line and the text) or as the stored source. A combo box lists the message's
 * attachments, and a button saves the chosen one. Show and ShowText store the full text and its
 * decoding; Refresh turns them into the control's text and the attachment list, and runs after
 * every change. Saving asks the file picker for a path, never overwrites an existing file, and
 * writes the attachment's decoded bytes.
 */
#include "ui/ReadingView.h"

#include "ui/ResourceIds.h"
#include "ui/UnicodeUi.h"
#include "volume/SystemError.h"

#include <commctrl.h>
#include <commdlg.h>
#include <richedit.h>

#include <cstdio>

namespace {

// Line ends as the rich edit keeps them.
std::string WithCrLf(std::string_view text) {
    // A CR is added only before a LF that lacks one: "a\nb\r\n" becomes "a\r\nb\r\n".
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

using TGetSaveFileNameW = BOOL(WINAPI*)(LPOPENFILENAMEW);

// The system's Save dialog, in UTF-16 on the NT family (looked up at run time: 98 lacks it).
std::string PickSaveFile(HWND owner, const std::string& suggested) {
    // The wide dialog is looked up by name rather than linked. It is used only when the interface
    // is wide and the entry exists; otherwise the ANSI dialog serves.
    HMODULE comdlg32 = GetModuleHandleA("comdlg32.dll");
    const auto saveW = comdlg32 ? reinterpret_cast<TGetSaveFileNameW>(
                                      reinterpret_cast<void*>(GetProcAddress(comdlg32, "GetSaveFileNameW")))
                                : nullptr;
    if (TUnicodeUi::Wide() && saveW) {
        std::wstring path = TUnicodeUi::ToWide(suggested);
        // The buffer holds the suggested name as the starting file name and receives the chosen
        // path; the dialog returns false on cancel, which gives an empty path.
        path.resize(32768, L'\0');
        OPENFILENAMEW dialog = {};
        dialog.lStructSize = sizeof(dialog);
        dialog.hwndOwner = owner;
        dialog.lpstrFilter = L"All files (*.*)\0*.*\0";
        dialog.lpstrFile = path.data();
        dialog.nMaxFile = static_cast<DWORD>(path.size());
        dialog.lpstrTitle = L"Save Attachment";
        dialog.Flags = OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
        if (!saveW(&dialog))
            return {};
        return TUnicodeUi::FromWide(path.c_str());
    }
    std::string path = TUnicodeUi::ToAnsi(suggested);
    for (char& c : path)
        if (c == '?') // a character the code page lacks; not allowed in a file name
            c = '_';
    path.resize(MAX_PATH * 4, '\0');
    OPENFILENAMEA dialog = {};
    dialog.lStructSize = OPENFILENAME_SIZE_VERSION_400A; // the size every Windows knows
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = "All files (*.*)\0*.*\0";
    dialog.lpstrFile = path.data();
    dialog.nMaxFile = static_cast<DWORD>(path.size());
    dialog.lpstrTitle = "Save Attachment";
    dialog.Flags = OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameA(&dialog))
        return {};
    return TUnicodeUi::FromAnsi(path.c_str());
}

// "name (2).ext" for the second copy of "name.ext".
std::string NumberedName(const std::string& path, int number) {
    // A dot marks the extension only when it comes after the last separator and is not the name's
    // first character: dir/b.txt gives dir/b (2).txt, and dir/.profile gives dir/.profile (2).
    const size_t slash = path.find_last_of("\\/");
    const size_t dot = path.find_last_of('.');
    const size_t cut = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1) ? dot : path.size();
    return path.substr(0, cut) + " (" + std::to_string(number) + ")" + path.substr(cut);
}

} // namespace

// The Save dialog is the default picker; FilePicker is a member, so another picker can replace it.
TReadingView::TReadingView() : FilePicker(PickSaveFile) {}

// Read-only, word wrap (multi-line without horizontal scrolling), a vertical scroll bar that is always there
// (greyed while the text fits).
HWND TReadingView::CreateText(HWND parent) const {
    HWND text = TUnicodeUi::CreateControl(WS_EX_CLIENTEDGE, "RichEdit20W", "RichEdit20A",
                                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE |
                                              ES_AUTOVSCROLL | ES_DISABLENOSCROLL | ES_READONLY,
                                          parent, kIdMessageBody);
    // The default limit is 32K characters; a message may be up to 20 MiB.
    SendMessageA(text, EM_EXLIMITTEXT, 0, 0x7FFFFFFE);
    return text;
}

// A rich edit that holds a long text takes very long to give it up (Wine's: about 20 s for 300,000 characters,
// whatever way the text is removed), while a new control costs nothing: one in the same place, with the same font
// and in the same keyboard order, takes over.
void TReadingView::RenewTextControl() {
    HWND old = Text_;
    HWND parent = GetParent(old);
    RECT place;
    GetWindowRect(old, &place);
    // GetWindowRect gives screen coordinates; mapping both corners into the parent gives the place
    // SetWindowPos needs.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&place), 2);
    const bool focused = GetFocus() == old;
    Text_ = CreateText(parent);
    SendMessageA(Text_, WM_SETFONT, SendMessageA(old, WM_GETFONT, 0, 0), FALSE);
    // Putting the new control right after the old one in the z-order gives it the old one's tab
    // position, which is why the old control is destroyed only afterwards.
    SetWindowPos(Text_, old, place.left, place.top, place.right - place.left, place.bottom - place.top,
                 SWP_NOACTIVATE);
    DestroyWindow(old);
    if (focused)
        SetFocus(Text_);
    // The owner gets the new handle, because Text_ has changed and any handle the owner kept now
    // names a destroyed window.
    if (TextReplaced)
        TextReplaced(Text_);
}

void TReadingView::Create(HWND parent) {
    Text_ = CreateText(parent);
    Attachments_ = TUnicodeUi::CreateControl(0, "COMBOBOX", "COMBOBOX",
                                             WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, parent,
                                             kIdAttachments);
    SaveButton_ = CreateWindowExA(0, "BUTTON", "Save Attachment...", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                                  0, 0, 0, 0, parent, reinterpret_cast<HMENU>(kIdSaveAttachment),
                                  GetModuleHandleA(nullptr), nullptr);
    Refresh();
}

std::string TReadingView::SizeText(uint64_t bytes) {
    char text[32];
    if (bytes < 1024)
        std::snprintf(text, sizeof(text), bytes == 1 ? "%llu byte" : "%llu bytes", static_cast<unsigned long long>(bytes));
    else if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof(text), "%.0f KB", bytes / 1024.0 + 0.4999);
    else
        std::snprintf(text, sizeof(text), "%.1f MB", bytes / 1048576.0);
    return text;
}

std::string TReadingView::ReadingText(const TDecodedMail& mail) {
    std::string text;
    auto line = [&text](const char* name, const std::string& value) {
        text += name;
        text += value;
        text += "\n";
    };
    line("From: ", mail.From);
    line("To: ", mail.To);
    // Cc appears only when the message has one; the other header lines always appear, empty or
    // not.
    if (!mail.Cc.empty())
        line("Cc: ", mail.Cc);
    line("Date: ", mail.Date);
    line("Subject: ", mail.Subject);
    if (!mail.Attachments.empty()) {
        std::string list;
        for (const TMailAttachment& attachment : mail.Attachments) {
            if (!list.empty())
                list += "; ";
            list += (attachment.Name.empty() ? "(no name)" : attachment.Name) + " (" + attachment.Type + ", " +
                    SizeText(attachment.Size) + ")";
        }
        line("Attachments: ", list);
    }
    // A blank line separates the headers from the text, and the result always ends with a line
    // end.
    text += "\n";
    text += mail.Text;
    if (!mail.Text.empty() && mail.Text.back() != '\n')
        text += "\n";
    return text;
}

void TReadingView::Show(const TFoundMessages& messages, int message) {
    // A negative index clears the view, decoding included, so Refresh empties the text and
    // disables the attachments.
    if (message < 0) {
        Message = -1;
        FullText.clear();
        Mail = TDecodedMail();
        return Refresh();
    }
    ShowText(messages.FullText(message));
}

void TReadingView::ShowText(std::string fullText) {
    // Refresh reads Message only as negative or not, so any non-negative value marks a message as
    // shown.
    Message = 0;
    FullText = std::move(fullText);
    // The decoding is done once here; Refresh and SetSource reuse Mail, so switching to the source
    // view decodes nothing.
    Mail = TMailDecoder::Decode(FullText);
    Refresh();
}

void TReadingView::SetSource(bool source) {
    if (source == Source_)
        return;
    Source_ = source;
    Refresh();
}

void TReadingView::Refresh() {
    if (!Text_)
        return;
    constexpr int kLongText = 64 * 1024;
    // The old text's length is checked before the new text is set, so a large control is replaced
    // rather than emptied.
    if (GetWindowTextLengthA(Text_) > kLongText)
        RenewTextControl();
    if (Message < 0)
        TUnicodeUi::SetText(Text_, "");
    else if (Source_) // the stored bytes as they are, read in the ANSI code page as ever
        TUnicodeUi::SetText(Text_, TUnicodeUi::FromAnsi(FullText.c_str()));
    else
        TUnicodeUi::SetText(Text_, WithCrLf(ReadingText(Mail)));
    SendMessageA(Attachments_, CB_RESETCONTENT, 0, 0);
    for (const TMailAttachment& attachment : Mail.Attachments) {
        const std::string item = (attachment.Name.empty() ? "(no name)" : attachment.Name) + " (" + attachment.Type +
                                 ", " + SizeText(attachment.Size) + ")";
        // Items go in as UTF-16 when the combo box is a Unicode window, and are otherwise
        // converted to the ANSI code page.
        if (TUnicodeUi::IsUnicodeWindow(Attachments_))
            TUnicodeUi::SendW(Attachments_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(TUnicodeUi::ToWide(item).c_str()));
        else
            SendMessageA(Attachments_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(TUnicodeUi::ToAnsi(item).c_str()));
    }
    const bool any = !Mail.Attachments.empty();
    if (any)
        SendMessageA(Attachments_, CB_SETCURSEL, 0, 0);
    // Focus leaves the two controls before they are disabled, so it is not left on a disabled
    // window.
    if (!any && (GetFocus() == Attachments_ || GetFocus() == SaveButton_))
        SetFocus(Text_);
    EnableWindow(Attachments_, any);
    EnableWindow(SaveButton_, any);
}

TReadingView::TSaveOutcome TReadingView::SaveAttachment(HWND owner) {
    const LRESULT chosen = SendMessageA(Attachments_, CB_GETCURSEL, 0, 0);
    // Nothing chosen (CB_GETCURSEL gives -1), or an index past the attachments, returns an empty
    // outcome, as does a cancelled picker.
    if (chosen < 0 || static_cast<size_t>(chosen) >= Mail.Attachments.size())
        return {};
    const TMailAttachment& attachment = Mail.Attachments[chosen];
    const std::string suggested =
        TMailDecoder::SafeFileName(attachment.Name, "attachment" + std::to_string(chosen + 1));
    const std::string path = FilePicker(owner, suggested);
    if (path.empty())
        return {};
    // A file that is there stays: the attachment goes under the next free name.
    std::string target = path;
    HANDLE file = TUnicodeUi::CreateNewFile(target);
    // Numbered names are tried only while the failing name exists, up to name (9999); any other
    // failure ends the loop with that error.
    for (int number = 2; file == INVALID_HANDLE_VALUE && TUnicodeUi::Exists(target) && number < 10000; ++number) {
        target = NumberedName(path, number);
        file = TUnicodeUi::CreateNewFile(target);
    }
    if (file == INVALID_HANDLE_VALUE)
        return {false, "The attachment could not be saved as " + target + ": " + TUnicodeUi::FromAnsi(SystemErrorText(GetLastError()))};
    const std::string bytes = TMailDecoder::AttachmentBytes(FullText, attachment);
    DWORD written = 0;
    // A write that reports success but writes fewer bytes also counts as a failure.
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    // The error is read before CloseHandle, which may change it.
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!ok)
        return {false, "The attachment could not be written to " + target + ": " + TUnicodeUi::FromAnsi(SystemErrorText(error))};
    std::string text = "The attachment was saved as " + target + " (" + SizeText(bytes.size()) + ").";
    if (target != path)
        text += " A file named " + path + " was there already; it was not overwritten.";
    return {true, text};
}
