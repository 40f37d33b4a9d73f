/*
 * Decides from an entry's compression method and general purpose flags whether the reader can
 * unpack it, and otherwise builds the sentence telling the package's maker why. CanUnpack accepts
 * only unencrypted stored or deflated data. WhyCannotUnpack tests AES (method 99) first, then the
 * encryption flag, then the method, and names the method when MethodName knows its number.
 */
#include "archive/EntryCoding.h"

namespace archive {
namespace {

constexpr wchar_t kMakeWithoutPassword[] = L": make the package again without a password";
constexpr wchar_t kMakeWithDeflate[] =
    L", which the updater does not unpack: make the package again with Deflate or Store";

// The methods that common archivers write, by the numbers the ZIP format gives them.
const wchar_t* MethodName(std::uint16_t method) {
  switch (method) {
    case 1: return L"Shrink";
    case 2: case 3: case 4: case 5: return L"Reduce";
    case 6: return L"Implode";
    case 9: return L"Deflate64";
    case 12: return L"BZip2";
    case 14: return L"LZMA";
    case 93: return L"Zstandard";
    case 95: return L"XZ";
    case 96: return L"JPEG";
    case 97: return L"WavPack";
    case 98: return L"PPMd";
    // Unknown numbers give nullptr, so WhyCannotUnpack prints the bare number.
    default: return nullptr;
  }
}

}  // namespace

bool MethodUnpackable(std::uint16_t method) { return method == kMethodStored || method == kMethodDeflated; }

bool CanUnpack(std::uint16_t method, std::uint16_t flags) {
  return (flags & kFlagEncrypted) == 0 && MethodUnpackable(method);
}

std::wstring WhyCannotUnpack(std::uint16_t method, std::uint16_t flags) {
  // Tested before the flag, so method 99 is reported as AES whatever the flags hold.
  if (method == kMethodAesEncrypted) return std::wstring(L"is encrypted with AES") + kMakeWithoutPassword;
  if ((flags & kFlagEncrypted) != 0) {
    const wchar_t* how = (flags & kFlagStrongEncryption) != 0 ? L"the ZIP format's strong encryption"
                                                               : L"the old ZIP password encryption (ZipCrypto)";
    return std::wstring(L"is encrypted with ") + how + kMakeWithoutPassword;
  }
  // Only reached for unencrypted entries, so an empty result here means stored or deflated.
  if (CanUnpack(method, flags)) return std::wstring();
  const std::wstring number = L"method " + std::to_wstring(method);
  const wchar_t* name = MethodName(method);
  // For example, method 7 has no name here and gives "is compressed with method 7, which the
  // updater does not unpack: ...".
  return L"is compressed with " + (name != nullptr ? std::wstring(name) + L" (" + number + L")" : number) +
         kMakeWithDeflate;
}

}  // namespace archive
