#include "archive/EntryCoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace archive;

struct CodingCase {
  std::uint16_t method;
  std::uint16_t flags;
  const wchar_t* why;  // empty: the reader unpacks it
};

class EntryCodingTest : public ::testing::TestWithParam<CodingCase> {};

// The cases the package fixtures cannot make: any flag bit other than encryption is no reason,
// encryption is told before the method, and a method without a common name goes by its number.
TEST_P(EntryCodingTest, SaysWhyAnEntryCannotBeUnpacked) {
  const CodingCase& coding = GetParam();
  EXPECT_EQ(WhyCannotUnpack(coding.method, coding.flags), coding.why);
  EXPECT_EQ(CanUnpack(coding.method, coding.flags), std::wstring(coding.why).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Codings, EntryCodingTest,
    ::testing::Values(
        CodingCase{kMethodDeflated, 0x0808, L""},  // data descriptor, UTF-8 names
        CodingCase{kMethodStored, 0, L""},
        CodingCase{12, kFlagEncrypted,
                   L"is encrypted with the old ZIP password encryption (ZipCrypto): make the package again without a "
                   L"password"},
        CodingCase{kMethodDeflated, kFlagEncrypted | kFlagStrongEncryption,
                   L"is encrypted with the ZIP format's strong encryption: make the package again without a password"},
        CodingCase{77, 0,
                   L"is compressed with method 77, which the updater does not unpack: make the package again with "
                   L"Deflate or Store"}));

}  // namespace
