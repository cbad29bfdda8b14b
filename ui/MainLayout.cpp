/*
 * Turns the table of control places, written at 96 DPI for the smallest client area, into
 * rectangles for a given DPI and client size. TMainLayout holds only those two values. Place
 * scales one row of the table, then hands that row part of the client's surplus over the smallest
 * area, according to the row's growth kind. The window lays out every control by walking Places
 * and calling Place for each.
 */
#include "ui/MainLayout.h"

#include "ui/ResourceIds.h"
#include "ui/UiFont.h"

#include <algorithm>

namespace {

// The controls' places at 96 DPI for the smallest client area; the list and the preview take the rest.
const TControlPlace kPlaces[] = {
    {kIdScan, 8, 8, 100, 89, TGrowth::None},
    {kIdSelectAll, 112, 8, 100, 89, TGrowth::None},
    {kIdDeselectAll, 216, 8, 100, 89, TGrowth::None},
    {kIdSaveEmail, 320, 8, 100, 89, TGrowth::None},
    {kIdDriveGroup, 424, 8, 177, 89, TGrowth::None},
    {kIdDrives, 432, 40, 161, 22 + 8 * 16 + 2, TGrowth::None}, // the edit part and 8 items of 16 pixels
    {kIdFilterGroup, 608, 8, 177, 89, TGrowth::None},
    {kIdKeywordLabel, 616, 24, 60, 13, TGrowth::None},
    {kIdFilterText, 616, 40, 161, 21, TGrowth::None},
    {kIdApplyFilter, 672, 72, 50, 17, TGrowth::None},
    {kIdClearFilter, 728, 72, 50, 17, TGrowth::None},
    // Narrowing: where the keyword is looked for, and a range of dates.
    {kIdFilterFieldLabel, 8, 108, 56, 13, TGrowth::None},
    {kIdFilterField, 66, 104, 80, 21 + 4 * 16 + 2, TGrowth::None},
    {kIdDateFromLabel, 158, 108, 56, 13, TGrowth::None},
    {kIdDateFrom, 216, 104, 76, 21, TGrowth::None},
    {kIdDateToLabel, 294, 108, 16, 13, TGrowth::None},
    {kIdDateTo, 312, 104, 76, 21, TGrowth::None},
    {kIdFoundEmails, 8, 130, 777, 247, TGrowth::WithList},
    {kIdMessageBody, 8, 384, 777, 133, TGrowth::WithPreview},
    // Under the reading view: its attachments and Save Attachment...
    {kIdAttachments, 8, 522, 653, 21 + 8 * 16 + 2, TGrowth::AlongBottom},
    {kIdSaveAttachment, 665, 521, 120, 23, TGrowth::BottomRight},
    {kIdStatus, 0, 546, 792, 20, TGrowth::AlongBottom},
};

} // namespace

// A span over the static table, valid for the whole run and in the table's order.
std::span<const TControlPlace> TMainLayout::Places() {
    return kPlaces;
}

SIZE TMainLayout::MinClient() const {
    return {ScaleForDpi(kMinClientWidth, Dpi), ScaleForDpi(kMinClientHeight, Dpi)};
}

RECT TMainLayout::Place(const TControlPlace& place) const {
    const SIZE least = MinClient();
    // The surplus is clamped at zero, so a client smaller than the least leaves every control at
    // its least place rather than shrinking any.
    const int extraWidth = std::max<int>(0, Client.cx - least.cx);
    const int extraHeight = std::max<int>(0, Client.cy - least.cy);
    // The list's share of the extra height is in the ratio 273 : 161. For example, 100 extra
    // pixels give MulDiv(100, 273, 434) = 63 (rounded) to the list and the other 37 to the
    // preview, which also moves down by 63.
    const int listExtra = MulDiv(extraHeight, kListHeight, kListHeight + kPreviewHeight);
    int left = ScaleForDpi(place.Left, Dpi);
    int top = ScaleForDpi(place.Top, Dpi);
    int width = ScaleForDpi(place.Width, Dpi);
    int height = ScaleForDpi(place.Height, Dpi);
    if (place.Growth == TGrowth::WithList) {
        width += extraWidth;
        height += listExtra;
    } else if (place.Growth == TGrowth::WithPreview) {
        top += listExtra;
        width += extraWidth;
        height += extraHeight - listExtra;
    } else if (place.Growth == TGrowth::AlongBottom) {
        top += extraHeight;
        width += extraWidth;
    } else if (place.Growth == TGrowth::BottomRight) {
        top += extraHeight;
        left += extraWidth;
    }
    return {left, top, left + width, top + height};
}
