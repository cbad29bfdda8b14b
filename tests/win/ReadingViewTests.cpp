// The reading view and Unicode on screen: decoded header values in the list, the header summary, the readable text
// and the attachments of the selected message, Save Attachment..., View > Message Source, the 9x way of showing
// what the ANSI code page can, and View > Hide Duplicates.
#include "MainWindowTestSupport.h"

#include <string>
#include <vector>

namespace {

const char kCyrillicSubject[] = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xB8\xD0\xB7 "
                                "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD1\x8B"; // Привет из Москвы
const char kPdfBytes[] = "%PDF-1.4 tiny\n";

// A message as mail of these days is written: an encoded sender and subject, a quoted-printable text part, a PDF.
TPlantedMessage MimeMessage() {
    TPlantedMessage message;
    message.Date = " Tue, 09 Mar 2004 10:00:00 +0300";
    message.From = " =?UTF-8?B?0JDQvdC90LA=?= <anna@example.ru>"; // Анна
    message.To = " Grete =?ISO-8859-1?Q?M=FCller?= <grete@example.de>";
    message.Subject = " =?UTF-8?B?0J/RgNC40LLQtdGCINC40Lcg0JzQvtGB0LrQstGL?=\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: multipart/mixed; boundary=\"b1\"";
    message.Body = "--b1\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n"
                   "\r\nDobr=C3=BD den, sm=C3=B6rg=C3=A5sbord.\r\n--b1\r\nContent-Type: application/pdf; "
                   "name=\"report.pdf\"\r\nContent-Disposition: attachment; filename=\"report.pdf\"\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQgdGlueQo=\r\n--b1--\r\n";
    return message;
}

std::wstring CellW(HWND list, int row, int column) {
    wchar_t text[256] = {};
    LVITEMW item = {};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 256;
    SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    return text;
}

} // namespace

TEST_F(MainWindowTest, TheReadingViewShowsTheMessageDecodedWithItsAttachmentsAndItsSourceUnchanged) {
    ScanImage({FiveMessages()[0], MimeMessage()});
    ASSERT_EQ(List().Count(), 2);
    EXPECT_TRUE(IsWindowUnicode(Window().lvFoundEmails())) << "the W list on the NT family";
    EXPECT_EQ(TUnicodeUi::FromWide(CellW(Window().lvFoundEmails(), 1, 4)), kCyrillicSubject);
    EXPECT_EQ(TUnicodeUi::FromWide(CellW(Window().lvFoundEmails(), 1, 2)),
              "\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0 <anna@example.ru>");
    EXPECT_EQ(List().Text(1, 3), "Grete M\xFC" "ller <grete@example.de>") << "the A message: the ANSI code page";

    ClickRow(1);
    const std::string whole = PreviewWhole();
    EXPECT_EQ(whole.substr(0, whole.find("\r\r")),
              "From: \xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0 <anna@example.ru>\rTo: Grete M\xC3\xBCller <grete@example.de>\r"
              "Date: Tue, 09 Mar 2004 10:00:00 +0300\rSubject: " +
                  std::string(kCyrillicSubject) + "\rAttachments: report.pdf (application/pdf, 14 bytes)");
    EXPECT_EQ(Preview(), "Dobr\xC3\xBD den, sm\xC3\xB6rg\xC3\xA5sbord.\r");
    HWND box = Window().Reading().Attachments();
    EXPECT_TRUE(IsWindowEnabled(box));
    EXPECT_TRUE(IsWindowEnabled(Window().Reading().SaveButton()));
    ASSERT_EQ(SendMessageA(box, CB_GETCOUNT, 0, 0), 1);
    EXPECT_EQ(SendMessageA(box, CB_GETCURSEL, 0, 0), 0);

    // Save Attachment...: the decoded bytes into a new file; a file that is there stays, the next free name is taken.
    std::vector<std::string> suggested;
    const std::string target = Scratch.File("report.pdf");
    Window().Reading().SetFilePicker([&](HWND, const std::string& name) {
        suggested.push_back(name);
        return target;
    });
    {
        TDialogWatcher watcher(IDOK);
        Command(kIdSaveAttachment);
        Command(kIdSaveAttachment);
        const std::vector<TSeenDialog> seen = watcher.Seen();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_NE(seen[0].Text.find("saved as " + target + " (14 bytes)"), std::string::npos) << seen[0].Text;
        EXPECT_NE(seen[1].Text.find("report (2).pdf"), std::string::npos) << seen[1].Text;
        EXPECT_NE(seen[1].Text.find("was not overwritten"), std::string::npos) << seen[1].Text;
    }
    EXPECT_EQ(suggested, (std::vector<std::string>{"report.pdf", "report.pdf"}));
    EXPECT_EQ(ReadWholeFile(target), kPdfBytes);
    EXPECT_EQ(ReadWholeFile(Scratch.File("report (2).pdf")), kPdfBytes);
    // Cancelled: nothing written, nothing said.
    Window().Reading().SetFilePicker([](HWND, const std::string&) { return std::string(); });
    {
        TDialogWatcher watcher(IDOK);
        Command(kIdSaveAttachment);
        EXPECT_TRUE(watcher.Seen().empty());
    }

    // View > Message Source: the stored text as it is, then back.
    Command(kMenuMessageSource);
    EXPECT_TRUE(GetMenuState(GetMenu(Handle()), kMenuMessageSource, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_EQ(PreviewWhole(), WithoutLineFeeds(MimeMessage().Text()));
    ClickRow(0);
    EXPECT_EQ(PreviewWhole(), WithoutLineFeeds(FiveMessages()[0].Text())) << "the source follows the selection";
    Command(kMenuMessageSource);
    EXPECT_EQ(Preview(), WithoutLineFeeds(FiveMessages()[0].Body));
    EXPECT_FALSE(IsWindowEnabled(box)) << "no attachments";
    EXPECT_FALSE(IsWindowEnabled(Window().Reading().SaveButton()));
    EXPECT_EQ(Window().FoundEmails().FullText(1), MimeMessage().Text()) << "what is exported stays as stored";
}

// The 9x family has no W controls: the list and the reading view are the A ones and show what the ANSI code page
// can; a character it lacks is a question mark, never bytes of UTF-8 read as the code page.
TEST_F(MainWindowTest, OnThe9xFamilyTheWindowShowsWhatTheAnsiCodePageCan) {
    Main.reset();
    TUnicodeUi::SetWide(false);
    SetUp();
    ScanImage({MimeMessage()});
    TUnicodeUi::SetWide(true);
    EXPECT_FALSE(IsWindowUnicode(Window().lvFoundEmails()));
    EXPECT_FALSE(IsWindowUnicode(Window().txtmsgbody()));
    EXPECT_EQ(List().Text(0, 4), "?????? ?? ??????");
    EXPECT_EQ(List().Text(0, 3), "Grete M\xFC" "ller <grete@example.de>");
    ClickRow(0);
    const std::string whole = WithoutLineFeeds(WindowText(Window().txtmsgbody()));
    EXPECT_NE(whole.find("Subject: ?????? ?? ??????\r"), std::string::npos) << whole;
    EXPECT_NE(whole.find("Dobr\xFD den, sm\xF6rg\xE5sbord."), std::string::npos) << whole;
}

TEST_F(MainWindowTest, HideDuplicatesListsEachTextOnceWithItsCopiesAndExportsTheFoldedRowOnce) {
    const std::vector<TPlantedMessage>& five = FiveMessages();
    ScanImage({five[0], five[1], five[0], five[2], five[0], five[1]});
    ASSERT_EQ(List().Count(), 6);
    EXPECT_FALSE(GetMenuState(GetMenu(Handle()), kMenuHideDuplicates, MF_BYCOMMAND) & MF_CHECKED);
    Command(kMenuHideDuplicates);
    EXPECT_TRUE(GetMenuState(GetMenu(Handle()), kMenuHideDuplicates, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"0", "1", "3"}));
    HWND header = reinterpret_cast<HWND>(SendMessageA(Window().lvFoundEmails(), LVM_GETHEADER, 0, 0));
    ASSERT_EQ(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0), 6) << "a Copies column";
    EXPECT_EQ(List().Text(0, 5), "3");
    EXPECT_EQ(List().Text(1, 5), "2");
    EXPECT_EQ(List().Text(2, 5), "1");

    List().SetChecked(0, true);
    TScratchFolder out;
    Window().SetFolderPicker([&](HWND, const std::string&, const std::string&, bool) { return out.Path(); });
    {
        TDialogWatcher watcher(IDOK);
        Command(kIdSaveEmail);
    }
    EXPECT_EQ(out.Files(), (std::vector<std::string>{"RecoveredEmail0.eml"}));
    EXPECT_EQ(ReadWholeFile(out.File("RecoveredEmail0.eml")), five[0].Text());

    Command(kMenuHideDuplicates);
    EXPECT_EQ(Captions().size(), 6u);
    EXPECT_EQ(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0), 5) << "the Copies column goes";
    // A deep scan folds duplicates by itself.
    Command(kMenuDeepScan);
    Command(kIdScan);
    EXPECT_TRUE(GetMenuState(GetMenu(Handle()), kMenuHideDuplicates, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"0", "1", "3"}));
}

TEST_F(MainWindowTest, NarrowingByAFieldAndDatesCombinesWithTheKeywordAndClearRestoresAll) {
    // Dates: 03, 01, 05, 02, 04 March 2004; subjects charlie, alpha, Echo, Bravo, delta.
    ScanImage(FiveMessages());
    ClickColumn(4); // the sort outlives the filter
    HWND field = Window().Narrowing().FieldBox();
    HWND since = Window().Narrowing().SinceBox();
    HWND until = Window().Narrowing().UntilBox();
    ASSERT_EQ(SendMessageA(field, CB_GETCOUNT, 0, 0), 4);
    EXPECT_EQ(SendMessageA(field, CB_GETCURSEL, 0, 0), 0) << "the body, as ever";

    SetKeyword("A");
    SendMessageA(field, CB_SETCURSEL, 3, 0); // Subject
    SetWindowTextA(since, "2004-03-02");
    SetWindowTextA(until, "2004-03-04");
    Command(kIdApplyFilter);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"3", "0", "4"})) << "Bravo, charlie, delta";
    EXPECT_NE(WindowText(Window().sbStatus()).find("3 of 5 listed: those whose Subject holds \"A\", dated 2004-03-02 to "
                                                   "2004-03-04"),
              std::string::npos)
        << WindowText(Window().sbStatus());

    // Dates alone, from Enter in a date box.
    SetKeyword("");
    SetWindowTextA(since, "");
    SetWindowTextA(until, "2004-03-02");
    SetFocus(until);
    PostMessageA(Handle(), WM_KEYDOWN, VK_RETURN, 0);
    PumpMessages();
    EXPECT_EQ(Captions(), (std::vector<std::string>{"1", "3"}));

    // A day that cannot be read: nothing changes, the status line says how to write it, the box has the focus.
    SetWindowTextA(since, "March 1");
    Command(kIdApplyFilter);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"1", "3"}));
    EXPECT_NE(WindowText(Window().sbStatus()).find("\"March 1\" is not a day"), std::string::npos);
    EXPECT_EQ(GetFocus(), since);

    Command(kIdClearFilter);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"1", "3", "0", "4", "2"})) << "all, still sorted by Subject";
    EXPECT_EQ(WindowText(since), "March 1") << "what is typed stays";
}

// A long text leaves the reading view quickly: the view makes its text control afresh, in the same place, keyboard
// order and focus, and the window keeps following it.
TEST_F(MainWindowTest, AfterALongMessageTheReadingViewShowsTheNextOneInAFreshControl) {
    TPlantedMessage longOne = FiveMessages()[0];
    longOne.Body.clear();
    while (longOne.Body.size() < 100 * 1024)
        longOne.Body += "A line of a long message, one of many thousands.\r\n";
    WriteWholeFile(Scratch.File("long.img"), DenseImageWithMessages({longOne, FiveMessages()[1]}));
    Window().AddDiskImage(Scratch.File("long.img"));
    Command(kIdScan);
    ASSERT_EQ(List().Count(), 2);
    ClickRow(0);
    HWND before = Window().txtmsgbody();
    RECT placeBefore;
    GetWindowRect(before, &placeBefore);
    SetFocus(before);
    ClickRow(1);
    HWND after = Window().txtmsgbody();
    EXPECT_NE(after, before);
    EXPECT_FALSE(IsWindow(before));
    EXPECT_EQ(Preview(), WithoutLineFeeds(FiveMessages()[1].Body));
    EXPECT_EQ(GetFocus(), after);
    RECT placeAfter;
    GetWindowRect(after, &placeAfter);
    EXPECT_TRUE(EqualRect(&placeBefore, &placeAfter));
    EXPECT_EQ(GetNextDlgTabItem(Handle(), after, TRUE), Window().Narrowing().UntilBox()) << "the same keyboard order";
    EXPECT_EQ(SendMessageA(after, WM_GETDLGCODE, 0, 0) & DLGC_WANTTAB, 0) << "the window still hooks it: Tab moves on";
}

// A keyword typed in another script reaches the Unicode keyword box whole (the message loop runs in W on the NT
// family), finds the message and shows in the status line.
TEST_F(MainWindowTest, AKeywordTypedInCyrillicFindsTheMessageAndShowsInTheStatusLine) {
    ScanImage({FiveMessages()[0], MimeMessage()});
    HWND box = Window().txtFilter();
    SetFocus(box);
    for (const wchar_t c : std::wstring(L"\u041c\u041e\u0421\u041a\u0412")) // МОСКВ
        PostMessageW(box, WM_CHAR, c, 1);
    PumpMessages();
    const std::string typed = "\xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92";
    EXPECT_EQ(TUnicodeUi::Text(box), typed);
    SendMessageA(Window().Narrowing().FieldBox(), CB_SETCURSEL, 3, 0); // Subject
    Command(kIdApplyFilter);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"1"}));
    const std::string status = TUnicodeUi::Text(Window().sbStatus());
    EXPECT_NE(status.find("1 of 2 listed: those whose Subject holds \"" + typed + "\""),
              std::string::npos)
        << status;
}
