// The dialog's device list draws its own entries: the text without the line feed it ends in
// (which a list box drawing the text as it stands shows as a box), in the system's colours.
#include "ui/DeviceEntryDrawing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 20;

// A bitmap to draw entries into, with the list box's font, and its pixels.
class Canvas {
 public:
  explicit Canvas(HFONT font) : m_dc(CreateCompatibleDC(nullptr)) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = kWidth;
    info.bmiHeader.biHeight = -kHeight;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    m_bitmap = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&m_bits), nullptr, 0);
    m_oldBitmap = SelectObject(m_dc, m_bitmap);
    m_oldFont = SelectObject(m_dc, font);
  }
  ~Canvas() {
    SelectObject(m_dc, m_oldFont);
    SelectObject(m_dc, m_oldBitmap);
    DeleteObject(m_bitmap);
    DeleteDC(m_dc);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  HDC Dc() const { return m_dc; }
  std::vector<std::uint32_t> Pixels() const {
    GdiFlush();
    return std::vector<std::uint32_t>(m_bits, m_bits + kWidth * kHeight);
  }
  // A pixel as a COLORREF (the DIB holds blue, green, red).
  COLORREF At(int x, int y) const {
    GdiFlush();
    const std::uint32_t bgr = m_bits[y * kWidth + x];
    return RGB((bgr >> 16) & 0xFF, (bgr >> 8) & 0xFF, bgr & 0xFF);
  }

 private:
  HDC m_dc;
  HBITMAP m_bitmap = nullptr;
  std::uint32_t* m_bits = nullptr;
  HGDIOBJ m_oldBitmap = nullptr, m_oldFont = nullptr;
};

class DeviceEntryDrawingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_listBox = CreateWindowExW(0, L"LISTBOX", L"", WS_POPUP | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, 0, 0, kWidth, 100,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(m_listBox, nullptr);
    SendMessageW(m_listBox, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
  }
  void TearDown() override { DestroyWindow(m_listBox); }

  int Add(const wchar_t* text) {
    return static_cast<int>(SendMessageW(m_listBox, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
  }

  std::vector<std::uint32_t> Drawn(int index, UINT state, COLORREF* corner = nullptr) {
    Canvas canvas(m_font);
    DRAWITEMSTRUCT item = {};
    item.CtlType = ODT_LISTBOX;
    item.itemID = static_cast<UINT>(index);
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = state;
    item.hwndItem = m_listBox;
    item.hDC = canvas.Dc();
    item.rcItem = {0, 0, kWidth, kHeight};
    DrawDeviceEntry(item);
    if (corner != nullptr) *corner = canvas.At(kWidth - 1, kHeight - 1);
    return canvas.Pixels();
  }

  static std::vector<std::uint32_t> AsTextOut(const wchar_t* text, HFONT font) {
    Canvas canvas(font);
    RECT area = {0, 0, kWidth, kHeight};
    ExtTextOutW(canvas.Dc(), 2, 0, ETO_OPAQUE, &area, text, static_cast<UINT>(wcslen(text)), nullptr);
    return canvas.Pixels();
  }

  HFONT m_font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  HWND m_listBox = nullptr;
};

TEST_F(DeviceEntryDrawingTest, TheLineFeedIsNotDrawn) {
  // What a list box that draws the text as it stands shows: the line feed as a glyph.
  ASSERT_NE(AsTextOut(L"Device 0: TW 3xx\n", m_font), AsTextOut(L"Device 0: TW 3xx", m_font));

  const int entry = Add(L"Device 0: TW 3xx\n");
  const int plain = Add(L"Device 0: TW 3xx");
  EXPECT_EQ(Drawn(entry, 0), Drawn(plain, 0));
  EXPECT_NE(Drawn(entry, 0), Drawn(Add(L"Device 1: TW 3xx\n"), 0)) << "the text is drawn";

  // The entry's text itself stays as it was added: the preparation reads it back.
  wchar_t text[64] = {};
  SendMessageW(m_listBox, LB_GETTEXT, static_cast<WPARAM>(entry), reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, L"Device 0: TW 3xx\n");
}

TEST_F(DeviceEntryDrawingTest, ASelectedEntryIsDrawnInTheHighlightColours) {
  const int entry = Add(L"Device 0: TW 3xx\n");
  COLORREF unselected = 0, selected = 0;
  const std::vector<std::uint32_t> normal = Drawn(entry, 0, &unselected);
  EXPECT_NE(Drawn(entry, ODS_SELECTED, &selected), normal);
  EXPECT_EQ(unselected, GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(selected, GetSysColor(COLOR_HIGHLIGHT));
}

TEST_F(DeviceEntryDrawingTest, TheEntryHeightIsALineOfTheFont) {
  Canvas canvas(m_font);
  TEXTMETRICW metrics = {};
  ASSERT_TRUE(GetTextMetricsW(canvas.Dc(), &metrics));
  SendMessageW(m_listBox, LB_SETITEMHEIGHT, 0, MAKELPARAM(1, 0));
  FitEntryHeightToFont(m_listBox);
  EXPECT_EQ(SendMessageW(m_listBox, LB_GETITEMHEIGHT, 0, 0), metrics.tmHeight);
}

}  // namespace
