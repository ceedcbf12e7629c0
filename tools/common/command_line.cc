/*
 * Turns a tool's arguments into a CommandLine and answers the command lines that need no run.
 * readCommandLine walks the arguments with one index, `at`, which it shares with the tool's own
 * callback and takeOutputOption: a taker that uses the next argument as its value leaves `at` on
 * that value, and the loop then steps past it. Operands stay views of the caller's text, which
 * must therefore outlive the CommandLine. A usage error is only recorded in the result;
 * answerWithoutRun prints it and gives the status.
 */
#include "common/command_line.h"

#include "common/tool_status.h"

namespace leemap::tools {

const std::string_view GeneralOptionsHelp =
    "General options, as the GDAL utilities take them:\n"
    "  --config KEY VALUE    set the GDAL configuration option KEY to VALUE for the run\n"
    "  --formats             list the raster formats of GDAL, as gdalinfo --formats does\n"
    "  --help-general        this text\n"
    "  --version             the version\n";

// A longer option sharing the prefix does not match: for the name "--format", "--format=COG" gives
// COG, but "--formats" has 's' where '=' must stand. "--format=" gives an empty value, not a
// missing one.
OptionValue optionValue(std::string_view argument, std::initializer_list<std::string_view> names,
                        const std::vector<std::string_view>& arguments, std::size_t& at) {
  for (std::string_view name : names) {
    if (argument == name) {
      // Still a match, so that the caller can report the missing value instead of an unknown
      // option.
      if (at + 1 >= arguments.size()) return {true, name, std::nullopt};
      // The next argument is taken whatever it looks like: "-of -q" gives the format "-q".
      return {true, name, arguments[++at]};
    }
    if (argument.starts_with(name) && argument.size() > name.size() && argument[name.size()] == '=') {
      return {true, name, argument.substr(name.size() + 1)};
    }
  }
  return {};
}

OptionTaken takeOutputOption(const std::vector<std::string_view>& arguments, std::size_t& at,
                             OutputOptions& options, std::string& problem) {
  std::string_view argument = arguments[at];
  if (argument == "-q" || argument == "--quiet") {
    options.quiet = true;
    return OptionTaken::Yes;
  }
  if (argument == "--overwrite" || argument == "-overwrite") {
    options.overwrite = true;
    return OptionTaken::Yes;
  }
  if (OptionValue format = optionValue(argument, {"--format", "-of"}, arguments, at); format.matched) {
    // An empty name is refused because an empty `format` already means that the extension decides.
    if (!format.value || format.value->empty()) {
      problem = std::string(format.name) + " needs a format name";
      return OptionTaken::Wrong;
    }
    options.format = std::string(*format.value);
    return OptionTaken::Yes;
  }
  if (OptionValue option = optionValue(argument, {"--co", "-co"}, arguments, at); option.matched) {
    // A missing value counts as one without '=', so one test refuses both. For "--co=TILED=YES"
    // the value is "TILED=YES" and `equals` is 5; "=YES" gives 0 and is refused, while "TILED="
    // passes.
    std::size_t equals = option.value ? option.value->find('=') : std::string_view::npos;
    if (equals == std::string_view::npos || equals == 0) {
      problem = std::string(option.name) + " needs NAME=VALUE";
      return OptionTaken::Wrong;
    }
    options.creationOptions.emplace_back(*option.value);
    return OptionTaken::Yes;
  }
  return OptionTaken::No;
}

bool CommandLine::twoOperands(std::string_view firstName, std::string_view secondName, std::string& first,
                              std::string& second) {
  if (operands.size() != 2) {
    // operands[2] is read only when there are at least three operands.
    refuse(operands.size() < 2 ? std::string(firstName) + " and " + std::string(secondName) + " are needed"
                               : "only " + std::string(firstName) + " and " + std::string(secondName) +
                                     " are operands, not " + std::string(operands[2]));
    return false;
  }
  first = std::string(operands[0]);
  second = std::string(operands[1]);
  return true;
}

CommandLine readCommandLine(const std::vector<std::string_view>& arguments, const OwnOptions& own,
                            CommonOptions common) {
  const bool gdal = common == CommonOptions::GdalOutput;
  CommandLine line;
  bool onlyOperands = false;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    std::string_view argument = arguments[at];
    // An empty argument and a lone "-" are operands too; any other one starting with "-" needs a
    // "--" before it to be an operand.
    if (onlyOperands || argument == "-" || !argument.starts_with("-")) {
      line.operands.push_back(argument);
    } else if (argument == "--") {
      onlyOperands = true;
    } else if (argument == "-h" || argument == "--help") {
      line.action = CommandLine::Help;
      return line;
    } else if (argument == "--version") {
      line.action = CommandLine::Version;
      return line;
    } else if (gdal && argument == "--formats") {
      line.action = CommandLine::Formats;
      return line;
    } else if (gdal && argument == "--help-general") {
      line.action = CommandLine::HelpGeneral;
      return line;
    } else if (gdal && argument == "--config") {
      // Only KEY must be non-empty; an empty VALUE is kept.
      if (at + 2 >= arguments.size() || arguments[at + 1].empty()) {
        line.refuse("--config needs KEY and VALUE");
        return line;
      }
      line.output.configOptions.emplace_back(arguments[at + 1], arguments[at + 2]);
      at += 2;
    } else {
      std::string problem;
      // The tool's own options come first, so they win over an output option of the same name. On
      // No the callback must leave `at` unmoved, since takeOutputOption reads the same position.
      OptionTaken taken = own(arguments, at, problem);
      if (taken == OptionTaken::No && gdal) taken = takeOutputOption(arguments, at, line.output, problem);
      if (taken == OptionTaken::No) problem = "unknown option " + std::string(argument);
      if (taken != OptionTaken::Yes) {
        line.refuse(problem);
        return line;
      }
    }
  }
  return line;
}

std::optional<int> answerWithoutRun(const CommandLine& line, std::string_view tool, std::string_view version,
                                    std::string_view usage, std::ostream& out, std::ostream& err,
                                    UsageErrorForm form) {
  switch (line.action) {
    case CommandLine::Help:
      out << usage;
      return Written;
    case CommandLine::Version:
      out << tool << " " << version << "\n";
      return Written;
    case CommandLine::HelpGeneral:
      out << GeneralOptionsHelp;
      return Written;
    case CommandLine::Usage:
      if (form == UsageErrorForm::PointToHelp) {
        err << tool << ": " << line.problem << " (" << tool << " --help tells the usage)\n";
      } else {
        err << tool << ": " << line.problem << "\n" << usage;
      }
      return UsageError;
    case CommandLine::Run:
    // Formats gives no status either, so the caller must check `action` before it starts a run.
    case CommandLine::Formats:
      break;
  }
  return std::nullopt;
}

}  // namespace leemap::tools
