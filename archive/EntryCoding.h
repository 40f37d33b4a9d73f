// How an entry's data is coded (its compression method and general purpose flags, as the
// central record gives them) and whether the reader can unpack it: stored and deflated data
// without encryption only. For any other entry these say why, in words that tell whoever made
// the package how to make it again. Plain rules, no platform calls.
#pragma once

#include <cstdint>
#include <string>

namespace archive {

constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;
constexpr std::uint16_t kMethodAesEncrypted = 99;  // the real method sits in the AES extra field

constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagStrongEncryption = 0x0040;

// Whether the reader unpacks data of this method: stored or deflated.
bool MethodUnpackable(std::uint16_t method);
// The same, and not encrypted.
bool CanUnpack(std::uint16_t method, std::uint16_t flags);

// "is compressed with BZip2 (method 12), which ...: make the package again with Deflate or
// Store", "is encrypted with AES: ..."; empty when the entry can be unpacked. Encryption is
// named before the method: a password is what the maker has to leave out first.
std::wstring WhyCannotUnpack(std::uint16_t method, std::uint16_t flags);

}  // namespace archive
