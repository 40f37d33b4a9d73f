#include "ui/DeviceEntryDrawing.h"

#include "text/LineFeed.h"
#include "ui/DeviceList.h"

namespace {

// Room left of the text, so it does not touch the list box's border or the focus rectangle.
constexpr int kTextIndent = 2;

}  // namespace

void FitEntryHeightToFont(HWND listBox) {
  HDC dc = GetDC(listBox);
  if (dc == nullptr) return;
  const HFONT font = reinterpret_cast<HFONT>(SendMessageW(listBox, WM_GETFONT, 0, 0));
  const HGDIOBJ previous = font != nullptr ? SelectObject(dc, font) : nullptr;
  TEXTMETRICW metrics = {};
  const bool measured = GetTextMetricsW(dc, &metrics) != FALSE;
  if (previous != nullptr) SelectObject(dc, previous);
  ReleaseDC(listBox, dc);
  if (measured && metrics.tmHeight > 0) SendMessageW(listBox, LB_SETITEMHEIGHT, 0, MAKELPARAM(metrics.tmHeight, 0));
}

void DrawDeviceEntry(const DRAWITEMSTRUCT& item) {
  RECT area = item.rcItem;
  // Windows hides focus cues until the keyboard is used (ODS_NOFOCUSRECT meanwhile).
  const bool focusShown = (item.itemState & ODS_FOCUS) != 0 && (item.itemState & ODS_NOFOCUSRECT) == 0;
  // An empty list still shows where the focus is.
  if (item.itemID == static_cast<UINT>(-1)) {
    if (focusShown) DrawFocusRect(item.hDC, &area);
    return;
  }
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  const bool disabled = (item.itemState & ODS_DISABLED) != 0;
  const COLORREF oldText = SetTextColor(item.hDC, GetSysColor(disabled   ? COLOR_GRAYTEXT
                                                               : selected ? COLOR_HIGHLIGHTTEXT
                                                                          : COLOR_WINDOWTEXT));
  const COLORREF oldBack = SetBkColor(item.hDC, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  std::wstring text;
  ListBoxEntryText(item.hwndItem, static_cast<int>(item.itemID), text);
  text = WithoutFinalLineFeed(text);
  ExtTextOutW(item.hDC, area.left + kTextIndent, area.top, ETO_OPAQUE | ETO_CLIPPED, &area, text.c_str(),
              static_cast<UINT>(text.size()), nullptr);
  SetTextColor(item.hDC, oldText);
  SetBkColor(item.hDC, oldBack);
  if (focusShown) DrawFocusRect(item.hDC, &area);
}
