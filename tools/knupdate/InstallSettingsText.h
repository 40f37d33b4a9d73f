// What the Windows Installer package hands knupdate on its command line to set up the
// department's settings (InstallSettingsCommand.cpp). Plain logic.
#pragma once

#include <cstddef>
#include <string>

// The rest of a Windows command line after the program's name and the first `words` words, as
// typed: after the single space or tab that ends the last word, quotes, spaces, braces and all.
// The installer puts a property's value there unquoted, since Windows Installer passes a value
// through as it is and a connection string may hold any character; CommandLineToArgvW's rules
// would take quotes and backslashes out of it. Empty when the line ends with the last word.
std::wstring RawRestOfCommandLine(const std::wstring& commandLine, std::size_t words);

// A file name from such a rest: one typed in double quotes (as a name with blanks is typed at a
// command prompt) without them, and without blanks after it. A Windows file name holds no
// double quote and ends in no blank, so nothing of a name is lost.
std::wstring FileNameFromRest(const std::wstring& rest);

// A registry value of type REG_BINARY as Windows Installer's registry search gives it: "#x"
// and two hex digits a byte. False for anything else.
bool FromInstallerBinaryText(const std::wstring& text, std::string& bytes);
