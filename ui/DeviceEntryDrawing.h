// The dialog's device list draws its own entries (an owner-drawn list box with strings): each
// entry's text ends in the line feed of "Device %d: %s\n", which the preparation reads back,
// and a list box drawing it as it stands shows the line feed as a box. These draw the text as
// the list box would, without the line feed.
#pragma once

#include <windows.h>

#include <string>

// Makes every entry as high as a line of the list box's font, as a list box that draws its
// own entries is; called once its font is set (the dialog's font comes after the list box's
// WM_MEASUREITEM, which therefore cannot give the height), and again when the font changes
// with the monitor's scaling: a list box that draws its own entries keeps its height.
void FitEntryHeightToFont(HWND listBox);

// Draws one entry of the list box: its text without the final line feed, in the system's
// colours for a selected or an unselected entry, and the focus rectangle when the entry has
// the focus and the window shows focus cues.
void DrawDeviceEntry(const DRAWITEMSTRUCT& item);
