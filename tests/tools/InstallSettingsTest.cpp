// knupdate install-settings as the installer package runs it: the department's settings beside
// the program, exactly as given, and gone again; what it cannot set up fails and leaves nothing.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/tools/KnupdateFixture.h"
#include "text/Utf8.h"

namespace {

using testing_support::FileExists;
using testing_support::ProgramRun;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

class InstallSettingsTest : public knupdate_testing::KnupdateFixture {
 protected:
  void SetUp() override {
    KnupdateFixture::SetUp();
    m_folder = UseProgramCopy();
  }
  void TearDown() override {
    Knupdate(L"install-settings remove");  // the kept copies too, whatever the test left
    KnupdateFixture::TearDown();
  }
  std::string Beside(const wchar_t* name) { return ReadFileBytes(m_folder + name); }
  bool NothingBeside() {
    return !FileExists(m_folder + L"central-records.txt") && !FileExists(m_folder + L"trusted-keys.txt");
  }

  std::wstring m_folder;
};

TEST_F(InstallSettingsTest, PutsTheSettingsBesideTheProgramAsGivenAndRemovesThem) {
  // Quotes, braces, backslashes and blanks stay as the installer passed them.
  const std::wstring connection = L"Driver={KN Test};Server=db one;Pwd={a \"b\" c\\};Database=s\u00e9rvice;";
  ProgramRun run = Knupdate(L"install-settings central-records " + connection);
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_EQ(Beside(L"central-records.txt"), ToUtf8(connection) + "\r\n");
  run = Knupdate(L"records");
  EXPECT_EQ(run.output, "0 records wait for the central database.\n");

  const std::wstring keys = m_scratch / L"department keys.txt";
  const std::string keyLines = "# makers we trust\r\nkn-ecdsa-p256 AAAA Test Maker\r\n";
  ASSERT_TRUE(WriteFileBytes(keys, keyLines));
  run = Knupdate(L"install-settings trusted-keys " + keys);
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_EQ(Beside(L"trusted-keys.txt"), keyLines);
  // As an administrator types a name with blanks at a command prompt: in quotes.
  ASSERT_TRUE(WriteFileBytes(keys, "# quoted\r\n"));
  run = Knupdate(L"install-settings trusted-keys \"" + keys + L"\"");
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_EQ(Beside(L"trusted-keys.txt"), "# quoted\r\n");
  // The copy an earlier installation kept, as the installer's registry search reads it.
  run = Knupdate(L"install-settings trusted-keys-kept #x23206B0D0A");
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_EQ(Beside(L"trusted-keys.txt"), "# k\r\n");

  run = Knupdate(L"install-settings remove");
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_TRUE(NothingBeside());
  run = Knupdate(L"records");
  EXPECT_EQ(run.output, "No central records: there is no central-records.txt beside the program.\n");
  run = Knupdate(L"install-settings remove");
  EXPECT_EQ(run.exitCode, 0u) << "nothing to remove is no failure: " << run.output;
}

TEST_F(InstallSettingsTest, WhatCannotBeSetUpFailsAndLeavesNothing) {
  const std::wstring tooLarge = m_scratch / L"too large.txt";
  ASSERT_TRUE(WriteFileBytes(tooLarge, std::string(15 * 1024 + 1, '#')));
  const struct {
    std::wstring args;
    DWORD exitCode;
  } cases[] = {
      {L"install-settings central-records", 2},
      {L"install-settings central-records ", 2},
      {L"install-settings trusted-keys " + (m_scratch / L"not there.txt"), 1},
      {L"install-settings trusted-keys " + tooLarge, 1},
      {L"install-settings trusted-keys-kept #x0", 2},
      {L"install-settings trusted-keys-kept C:\\keys.txt", 2},
      {L"install-settings remove now", 2},
  };
  for (const auto& refused : cases) {
    const ProgramRun run = Knupdate(refused.args);
    EXPECT_EQ(run.exitCode, refused.exitCode) << testing::PrintToString(refused.args) << run.output;
    EXPECT_TRUE(NothingBeside()) << testing::PrintToString(refused.args);
  }
}

}  // namespace
