/*
 * Makes the narrowing row's controls and reads them back into a TListFilter. Create must run
 * before MakeFilter, which reads the field box and both date boxes. A blank date box adds no
 * bound, and a date that cannot be read stops the filter and names the box to point at.
 */
#include "ui/NarrowingBar.h"

#include "ui/ResourceIds.h"

namespace {

std::string BoxText(HWND box) {
    // One more than the length leaves room for the terminator; the string is then cut to what was
    // actually copied.
    std::string text(static_cast<size_t>(GetWindowTextLengthA(box)) + 1, '\0');
    text.resize(static_cast<size_t>(GetWindowTextA(box, text.data(), static_cast<int>(text.size()))));
    return text;
}

// Every control starts with no size at the origin and is placed later by the layout; the id
// travels as the menu handle.
HWND Make(HWND parent, const char* className, const char* text, DWORD style, int id, DWORD exStyle = 0) {
    return CreateWindowExA(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr), nullptr);
}

} // namespace

void TNarrowingBar::Create(HWND parent) {
    FieldBox_ = Make(parent, "COMBOBOX", "", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, kIdFilterField);
    for (const char* where : {"Body", "From", "To", "Subject"})
        SendMessageA(FieldBox_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(where));
    SendMessageA(FieldBox_, CB_SETCURSEL, 0, 0);
    SinceBox_ = Make(parent, "EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL, kIdDateFrom, WS_EX_CLIENTEDGE);
    UntilBox_ = Make(parent, "EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL, kIdDateTo, WS_EX_CLIENTEDGE);
    // Ten characters, the length of a day written as 2024-01-31.
    SendMessageA(SinceBox_, EM_LIMITTEXT, 10, 0);
    SendMessageA(UntilBox_, EM_LIMITTEXT, 10, 0);
    Make(parent, "STATIC", "Keyword in", SS_LEFT, kIdFilterFieldLabel);
    Make(parent, "STATIC", "Dated from", SS_LEFT, kIdDateFromLabel);
    Make(parent, "STATIC", "to", SS_CENTER, kIdDateToLabel);
}

bool TNarrowingBar::MakeFilter(const std::string& keyword, TListFilter& filter, std::string& problem,
                               HWND& wrongBox) const {
    filter = TListFilter();
    filter.Keyword = keyword;
    const LRESULT where = SendMessageA(FieldBox_, CB_GETCURSEL, 0, 0);
    // CB_GETCURSEL gives -1 when nothing is chosen, and that falls back to the body; the items
    // were added in TWhere's order.
    filter.Where = where >= TListFilter::kBody && where <= TListFilter::kSubject ? static_cast<TListFilter::TWhere>(where)
                                                                                : TListFilter::kBody;
    // Moment is a reference into filter, so each date is written straight into Since or Until.
    const struct {
        HWND Box;
        bool EndOfDay;
        std::optional<int64_t>& Moment;
    } dates[] = {{SinceBox_, false, filter.Since}, {UntilBox_, true, filter.Until}};
    for (const auto& date : dates) {
        const std::string text = BoxText(date.Box);
        if (text.find_first_not_of(' ') == std::string::npos)
            continue;
        date.Moment = TListFilter::DayMoment(text, date.EndOfDay);
        if (!date.Moment) {
            problem = "\"" + text + "\" is not a day: write it as year-month-day, such as 2024-01-31.";
            wrongBox = date.Box;
            return false;
        }
    }
    // An inverted range is reported on the To box.
    if (filter.Since && filter.Until && *filter.Since > *filter.Until) {
        problem = "The range of dates ends before it begins.";
        wrongBox = UntilBox_;
        return false;
    }
    return true;
}
