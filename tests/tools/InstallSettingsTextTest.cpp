// What knupdate install-settings reads from its command line: the rest as the installer wrote it,
// and the registry search's text of a binary value.
#include <gtest/gtest.h>

#include <string>

#include "tools/knupdate/InstallSettingsText.h"

namespace {

struct RestCase {
  const wchar_t* commandLine;
  std::size_t words;
  const wchar_t* rest;
};

class RawRestTest : public ::testing::TestWithParam<RestCase> {};

TEST_P(RawRestTest, TakesTheRestAsTyped) {
  EXPECT_EQ(RawRestOfCommandLine(GetParam().commandLine, GetParam().words), GetParam().rest);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, RawRestTest,
    ::testing::Values(
        // Windows Installer quotes the program's path, which may hold blanks.
        RestCase{L"\"C:\\Program Files\\QM_TWBootloader\\knupdate.exe\" install-settings central-records "
                 L"Driver={PostgreSQL Unicode};Server=db;Pwd={a \"b\" c\\};",
                 2, L"Driver={PostgreSQL Unicode};Server=db;Pwd={a \"b\" c\\};"},
        RestCase{L"knupdate.exe install-settings trusted-keys \\\\server\\share\\my keys.txt", 2,
                 L"\\\\server\\share\\my keys.txt"},
        // Only the one blank after the last word is the separator.
        RestCase{L"knupdate\tinstall-settings   central-records  two leading", 2, L" two leading"},
        // A quoted name goes on to the next blank, as the C runtime reads it.
        RestCase{L"\"C:\\a b\"\\knupdate.exe install-settings central-records x", 2, L"x"},
        RestCase{L"knupdate.exe install-settings central-records", 2, L""},
        RestCase{L"knupdate.exe install-settings central-records ", 2, L""},
        RestCase{L"knupdate.exe", 2, L""},
        RestCase{L"\"unclosed quote install-settings", 1, L""}));

// A file name typed in quotes, as a name with blanks is typed at a command prompt, is the name
// without them; one typed without is taken as it is.
TEST(FileNameFromRestTest, QuotesAroundTheNameAreNotPartOfIt) {
  const struct {
    const wchar_t* rest;
    const wchar_t* name;
  } cases[] = {
      {L"\"C:\\path with blanks\\keys.txt\"", L"C:\\path with blanks\\keys.txt"},
      {L"\"C:\\path with blanks\\keys.txt\"  ", L"C:\\path with blanks\\keys.txt"},
      {L"\\\\server\\share\\my keys.txt", L"\\\\server\\share\\my keys.txt"},
      {L"C:\\keys.txt ", L"C:\\keys.txt"},
      {L"\"", L"\""},
      {L"\"\"", L""},
      {L"", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(FileNameFromRest(c.rest), c.name) << testing::PrintToString(std::wstring(c.rest));
}

TEST(InstallerBinaryTextTest, ReadsHexOfEitherCase) {
  std::string bytes;
  ASSERT_TRUE(FromInstallerBinaryText(L"#x23206B0d0A00ff", bytes));
  EXPECT_EQ(bytes, std::string("# k\r\n\0\xff", 7));
  ASSERT_TRUE(FromInstallerBinaryText(L"#x", bytes));
  EXPECT_TRUE(bytes.empty());
}

TEST(InstallerBinaryTextTest, RefusesAnythingElse) {
  for (const wchar_t* text : {L"", L"#", L"x00", L"#y00", L"#x0", L"#x0g", L"##x00", L"#x 00", L"C:\\keys.txt"}) {
    std::string bytes = "left over";
    EXPECT_FALSE(FromInstallerBinaryText(text, bytes)) << testing::PrintToString(std::wstring(text));
    EXPECT_TRUE(bytes.empty());
  }
}

}  // namespace
