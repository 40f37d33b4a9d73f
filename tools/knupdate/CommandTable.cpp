/*
 * Holds the one table of command forms and turns the process's arguments into a call of the form
 * they name. RunCommandLine tries the forms in table order. NameWords matches a form's name
 * against the first arguments. Then either the raw rest of the line is read from commandLine, or
 * ReadOptions collects the options and Fits checks them against the form. The first form that fits
 * runs and returns the exit code; when none fits, the usage built from the same table is printed
 * and kUsage returned.
 */
#include "tools/knupdate/CommandTable.h"

#include <algorithm>

#include "tools/knupdate/ExitCodes.h"
#include "tools/knupdate/InstallSettingsText.h"

// Each command's own file.
int RunListCommand(const CommandArguments& arguments, ConsoleOutput& out);
int RunUpdateCommand(const CommandArguments& arguments, ConsoleOutput& out);
int RunAllCommand(const CommandArguments& arguments, ConsoleOutput& out);
int RunStationCommand(const CommandArguments& arguments, ConsoleOutput& out);
int RunHistoryCommand(const CommandArguments& arguments, ConsoleOutput& out);
int RunHelpCommand(const CommandArguments& arguments, ConsoleOutput& out);
int RunRecordsCommand(const CommandArguments& arguments, ConsoleOutput& out);
int RunRecordsSendCommand(const CommandArguments& arguments, ConsoleOutput& out);
int RunRecordsResendRefusedCommand(const CommandArguments& arguments, ConsoleOutput& out);
int RunInstallCentralRecordsCommand(const CommandArguments& arguments, ConsoleOutput& out);
int RunInstallTrustedKeysCommand(const CommandArguments& arguments, ConsoleOutput& out);
int RunInstallKeptTrustedKeysCommand(const CommandArguments& arguments, ConsoleOutput& out);
int RunInstallRemoveCommand(const CommandArguments& arguments, ConsoleOutput& out);

// Built once, on the first call, and returned by reference, so the Option pointers that
// KnownOption returns stay valid. Row order matters because RunCommandLine takes the first form
// that fits. Arguments "records send" also match the name of the "records" form, but ReadOptions
// rejects "send" as no option of it, so the search goes on to "records send".
const std::vector<CommandForm>& CommandTable() {
  using namespace options;
  static const std::vector<CommandForm> table = {
      {L"list", {}, {}, &RunListCommand, L"the instruments, as the dialog lists them"},
      {L"update", {kPackage, kDevice}, {kYes}, &RunUpdateCommand,
       L"updates entry \"Device N\", or the one entry whose text contains TEXT; --yes answers the bootloader "
       L"warning in advance"},
      {L"update", {kPackage, kAll}, {kYes, kKeepGoing}, &RunAllCommand,
       L"every listed instrument the package is for, one after another, with a summary; --keep-going goes on "
       L"after a failure"},
      {L"station", {kPackage}, {kYes}, &RunStationCommand,
       L"updates each instrument of the package's type as it is plugged in, until Ctrl+C or q"},
      {L"history", {}, {}, &RunHistoryCommand, L"the update history of this user"},
      {L"records", {}, {}, &RunRecordsCommand,
       L"how many update records wait for the department's database, and why the last attempt to send them "
       L"failed"},
      {L"records send", {}, {}, &RunRecordsSendCommand,
       L"sends the waiting records now; exits 1 when some still wait"},
      {L"records resend-refused", {}, {}, &RunRecordsResendRefusedCommand,
       L"puts the records the database refused back into the outbox, once the department has mended the cause, "
       L"and sends them"},
      // What the Windows Installer package runs (README.txt, "For IT"); an administrator may too.
      {L"install-settings central-records", {}, {}, &RunInstallCentralRecordsCommand,
       L"(installer) writes the rest of the line, as typed, as central-records.txt beside the program",
       L"CONNECTION-STRING"},
      {L"install-settings trusted-keys", {}, {}, &RunInstallTrustedKeysCommand,
       L"(installer) copies the file the rest of the line names as trusted-keys.txt beside the program",
       L"FILE"},
      {L"install-settings trusted-keys-kept", {}, {}, &RunInstallKeptTrustedKeysCommand,
       L"(installer) writes trusted-keys.txt again from the copy an earlier installation kept", L"#xHEX"},
      {L"install-settings remove", {}, {}, &RunInstallRemoveCommand,
       L"(installer) removes both files and the copies kept of them"},
      {L"help", {}, {}, &RunHelpCommand, L"this text"},
  };
  return table;
}

namespace {

std::wstring OptionUsage(const Option& option) {
  return option.value != nullptr ? std::wstring(option.name) + L" " + option.value : std::wstring(option.name);
}

// For the second update form this gives "knupdate update --package FILE --all [--yes]
// [--keep-going]"; a form with a rest ends with its placeholder, as in "knupdate install-settings
// trusted-keys FILE".
std::wstring FormUsage(const CommandForm& form) {
  std::wstring usage = L"knupdate " + std::wstring(form.name);
  for (const Option& option : form.required) usage += L" " + OptionUsage(option);
  for (const Option& option : form.optional) usage += L" [" + OptionUsage(option) + L"]";
  if (form.rest != nullptr) usage += L" " + std::wstring(form.rest);
  return usage;
}

// The option of this name that some form of the command takes; null when none does.
const Option* KnownOption(const std::wstring& command, const std::wstring& name) {
  for (const CommandForm& form : CommandTable()) {
    if (command != form.name) continue;
    // Both lists of every form with this name count, so "--all" is known while the arguments are
    // read against the --device form of update; Fits then tells the two forms apart.
    for (const std::vector<Option>* options : {&form.required, &form.optional}) {
      for (const Option& option : *options) {
        if (name == option.name) return &option;
      }
    }
  }
  return nullptr;
}

bool Takes(const std::vector<Option>& options, const std::wstring& name) {
  return std::any_of(options.begin(), options.end(), [&](const Option& option) { return name == option.name; });
}

// How many arguments the form's name takes up (its words, "records send" two) when the
// arguments begin with it; 0 when they do not.
std::size_t NameWords(const CommandForm& form, const std::vector<std::wstring>& arguments) {
  const std::wstring name = form.name;
  std::size_t words = 0;
  // Walks the name word by word, split at single spaces. For "records send" against {"records",
  // "send"}: "records" matches at start 0 and start becomes 8; "send" matches up to the end and
  // start becomes 13, past the size 12, so 2 is returned. Fewer arguments than words, or any word
  // that differs, gives 0.
  for (std::size_t start = 0; start <= name.size(); ++words) {
    const std::size_t end = std::min(name.find(L' ', start), name.size());
    if (words >= arguments.size() || arguments[words] != name.substr(start, end - start)) return 0;
    start = end + 1;
  }
  return words;
}

// The options after the command's name into given (and their names, in order); false when one
// is not the command's or lacks its value.
bool ReadOptions(const std::wstring& command, const std::vector<std::wstring>& arguments, std::size_t first,
                 CommandArguments& given, std::vector<std::wstring>& names) {
  for (std::size_t i = first; i < arguments.size(); ++i) {
    const Option* option = KnownOption(command, arguments[i]);
    // An option with a value needs a next argument, and an empty one counts as missing; any
    // non-empty next argument, even one starting with "--", is taken as the value.
    if (option == nullptr || (option->value != nullptr && (i + 1 >= arguments.size() || arguments[i + 1].empty()))) {
      return false;
    }
    names.push_back(option->name);
    // The ++i skips the value so it is not read as an option. A flag is stored with an empty
    // value; an option given twice keeps its last value, and its name is listed twice.
    given.Set(*option, option->value != nullptr ? arguments[++i] : std::wstring());
  }
  return true;
}

// Whether the form is the one the given options name: all of its required ones, none it does
// not take.
bool Fits(const CommandForm& form, const CommandArguments& given, const std::vector<std::wstring>& names) {
  // A form whose required option is missing is skipped, so "update --package F" fits neither
  // update form and ends in the usage.
  for (const Option& option : form.required) {
    if (!given.Has(option)) return false;
  }
  // Every name given must be one this form takes: "update --package F --device 1 --all" passes
  // ReadOptions but fits neither update form.
  return std::all_of(names.begin(), names.end(), [&](const std::wstring& name) {
    return Takes(form.required, name) || Takes(form.optional, name);
  });
}

}  // namespace

std::wstring CommandArguments::Value(const Option& option) const {
  const auto found = m_given.find(option.name);
  return found != m_given.end() ? found->second : std::wstring();
}

std::wstring UsageText() {
  std::wstring usage;
  for (const CommandForm& form : CommandTable()) {
    // "usage: " and the indent after each line break are both seven characters wide, so every
    // "knupdate" lines up under the first.
    usage += (usage.empty() ? L"usage: " : L"\r\n       ") + FormUsage(form);
  }
  return usage;
}

std::wstring HelpText() {
  std::wstring help;
  for (const CommandForm& form : CommandTable()) {
    // Each form's usage line, then its help on the next line indented four spaces, each line
    // ending in CRLF.
    help += FormUsage(form) + L"\r\n    " + form.help + L"\r\n";
  }
  return help;
}

int RunCommandLine(const std::vector<std::wstring>& arguments, const std::wstring& commandLine, ConsoleOutput& out) {
  for (const CommandForm& form : CommandTable()) {
    const std::size_t words = NameWords(form, arguments);
    if (words == 0) continue;
    CommandArguments given;
    // A form that takes the rest reads no options: past the name words the arguments vector is
    // ignored, and the value comes from commandLine as typed.
    if (form.rest != nullptr) {
      given.SetRest(RawRestOfCommandLine(commandLine, words));
      // An empty rest ends the search at once with the usage, without trying the later forms.
      if (given.Rest().empty()) break;
      return form.run(given, out);
    }
    std::vector<std::wstring> names;
    // When the options do not fit, the search goes on with the next row, which may share this
    // name.
    if (ReadOptions(form.name, arguments, words, given, names) && Fits(form, given, names)) return form.run(given, out);
  }
  out.Errors(UsageText());
  return exit_codes::kUsage;
}

int RunHelpCommand(const CommandArguments&, ConsoleOutput& out) {
  out.Lines(HelpText());
  return exit_codes::kSucceeded;
}
