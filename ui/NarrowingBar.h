// The row of controls under the tool buttons that narrows the list beyond the keyword: where the keyword is looked
// for (the body, From, To or Subject) and a range of dates (from, to; days written as 2024-01-31). Apply and Enter
// use them with the keyword; Clear lists all again and leaves what is typed.
#pragma once

#include "ui/MessageList.h"

#include <windows.h>

#include <string>

class TNarrowingBar {
public:
    // Makes the controls as children of `parent` (the parent places them): the field box, then the two dates.
    void Create(HWND parent);
    HWND FieldBox() const { return FieldBox_; }
    HWND SinceBox() const { return SinceBox_; }
    HWND UntilBox() const { return UntilBox_; }

    // The filter for `keyword` (UTF-8) with what the row says. False, with `problem` saying what to write and
    // `wrongBox` the box, when a date cannot be read.
    bool MakeFilter(const std::string& keyword, TListFilter& filter, std::string& problem, HWND& wrongBox) const;

private:
    HWND FieldBox_ = nullptr;
    HWND SinceBox_ = nullptr;
    HWND UntilBox_ = nullptr;
};
