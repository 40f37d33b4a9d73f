// Lines the console tools print: control characters escaped, the tools' own texts split.
#include "text/PrintableText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

TEST(PrintableTextTest, ControlUnitsAreEscapedAndNothingElse) {
  const struct {
    std::wstring text, printed;
  } cases[] = {
      {L"Device 0: TW 3xx", L"Device 0: TW 3xx"},
      {L"TW 3xx\rDevice 3: TW 3xx: Updated successfully!", L"TW 3xx\\rDevice 3: TW 3xx: Updated successfully!"},
      {L"a\nb\tc", L"a\\nb\\tc"},
      {L"\x1b[2K\x7f\x01", L"\\x1B[2K\\x7F\\x01"},
      {std::wstring(1, L'\0'), L"\\x00"},
      // C1 controls, as manifest and device bytes 0x80 to 0x9F widen: 0x85 is a line break to some.
      {L"TW 3xx\x85" L"Device 3: TW 3xx", L"TW 3xx\\x85Device 3: TW 3xx"},
      {L"\x80\x9f\xa0", L"\\x80\\x9F\xa0"},
      // Line and paragraph separators; bidirectional controls that reorder what is read.
      {L"a\u2028b\u2029c", L"a\\u2028b\\u2029c"},
      {L"\u202aTW\u202b\u202c\u202d\u202e3xx", L"\\u202ATW\\u202B\\u202C\\u202D\\u202E3xx"},
      {L"\u2066\u2067\u2068\u2069", L"\\u2066\\u2067\\u2068\\u2069"},
      {L"SN\u200e-1\u200f2\u061c3", L"SN\\u200E-1\\u200F2\\u061C3"},  // the marks
      {L"\u2027\u202f\u2065\u206a\u200d\u2010\u061b", L"\u2027\u202f\u2065\u206a\u200d\u2010\u061b"},  // their neighbours are text
      {L"C:\\path\\\u00e9\u4e2d", L"C:\\path\\\u00e9\u4e2d"},  // backslashes and letters of any script as they are
      {L"", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeControlCharacters(c.text), c.printed) << testing::PrintToString(c.text);
}

// Into a record: only the U+0000 that would end the text on its way; the rest as it is.
TEST(PrintableTextTest, ANulGoesIntoARecordEscaped) {
  EXPECT_EQ(EscapeNul(std::wstring(L"SN\0" L"1", 4)), L"SN\\x001");
  EXPECT_EQ(EscapeNul(std::wstring(2, L'\0')), L"\\x00\\x00");
  EXPECT_EQ(EscapeNul(L"TW\r3xx\u202e"), L"TW\r3xx\u202e");
}

TEST(PrintableTextTest, OwnTextsAreSplitAtTheirLineBreaks) {
  EXPECT_THAT(OwnTextLines(L"usage: a\r\n       b\nc"), testing::ElementsAre(L"usage: a", L"       b", L"c"));
  EXPECT_THAT(OwnTextLines(L"one"), testing::ElementsAre(L"one"));
  EXPECT_THAT(OwnTextLines(L"a\r\n"), testing::ElementsAre(L"a", L""));
}

}  // namespace
