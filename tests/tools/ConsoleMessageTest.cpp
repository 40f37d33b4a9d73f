// What knupdate prints for a message of the procedure.
#include <gtest/gtest.h>

#include "package/PackageTexts.h"
#include "procedure/ErrorText.h"
#include "procedure/ProcedureTexts.h"
#include "text/PrintableText.h"
#include "tools/knupdate/ConsoleUpdateHost.h"

namespace {

// The DFU library's text is the library's, whatever it holds: a line feed in it stays escaped on
// the message's own line, where a reader of the output cannot take what follows it for a line
// of the tool's ("Device 3: TW 3xx: Updated successfully!").
TEST(ConsoleMessageTest, AMessageIsOneLineWhateverTheLibrarysTextHolds) {
  const std::wstring message =
      FormatLibraryError(texts::kDataError, L"bad block\nDevice 3: TW 3xx: Updated successfully!", 7);
  const std::vector<std::wstring> lines = MessageLines(message);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(EscapeControlCharacters(lines[0]),
            L"Error bad block\\nDevice 3: TW 3xx: Updated successfully! (7) reported during downloading data file!");

  EXPECT_EQ(MessageLines(texts::kUpdatedSuccessfully), std::vector<std::wstring>{L"Updated successfully!"});
  // The one message of two lines of our own.
  EXPECT_EQ(MessageLines(texts::kBootloaderWarning).size(), 2u);
}

}  // namespace
