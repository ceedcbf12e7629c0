#pragma once
// The command line of a tool, read the same way in each: operands, "--" (the rest are operands),
// -h/--help, --version and the tool's own options (values as "--name value" or "--name=value");
// and for a tool that writes a raster through GDAL, the options of the output
//
//   -of, --format NAME     -co, --co NAME=VALUE     --overwrite, -overwrite     -q, --quiet
//
// (the short forms those of the GDAL utilities) and the general options of the GDAL utilities
//
//   --config KEY VALUE     --formats     --help-general

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace leemap::tools {

struct OutputOptions {
  std::string format;                        // a GDAL driver's short name; empty: by DST's extension
  std::vector<std::string> creationOptions;  // NAME=VALUE, in the order given
  std::vector<std::pair<std::string, std::string>> configOptions;  // of GDAL, KEY and VALUE in the order given
  bool overwrite = false;
  bool quiet = false;
};

/// The general options as the GDAL utilities say them, for --help-general.
extern const std::string_view GeneralOptionsHelp;

/// An option with a value, given under one of `names` as "name value" (the value then taken from
/// the next argument, `at` moving on to it) or "name=value".
struct OptionValue {
  bool matched = false;
  std::string_view name;                  // the name it was given under
  std::optional<std::string_view> value;  // none when the value is missing
};
OptionValue optionValue(std::string_view argument, std::initializer_list<std::string_view> names,
                        const std::vector<std::string_view>& arguments, std::size_t& at);

enum class OptionTaken { No, Yes, Wrong };

/// Takes the argument at `at` when it is one of the output options; Wrong and the reason when its
/// value is missing or malformed.
OptionTaken takeOutputOption(const std::vector<std::string_view>& arguments, std::size_t& at,
                             OutputOptions& options, std::string& problem);

struct CommandLine {
  enum Action { Run, Help, Version, Usage, Formats, HelpGeneral } action = Run;
  std::vector<std::string_view> operands;
  OutputOptions output;
  std::string problem;  // of a usage error: one line

  /// Makes it a usage error with this reason.
  void refuse(std::string reason) {
    action = Usage;
    problem = std::move(reason);
  }

  /// The two operands of a run, named `firstName` and `secondName` in the usage error when there
  /// are not two.
  bool twoOperands(std::string_view firstName, std::string_view secondName, std::string& first,
                   std::string& second);
};

/// The tool's own options, taken as takeOutputOption takes the output options.
using OwnOptions = std::function<OptionTaken(const std::vector<std::string_view>& arguments, std::size_t& at,
                                             std::string& problem)>;

/// The options a tool takes beside its own, -h/--help and --version.
enum class CommonOptions {
  None,
  GdalOutput,  // the output options and the general options of the GDAL utilities
};

/// Reads the arguments: the first -h/--help, --version, --formats or --help-general decides at
/// once (the --config options before it kept), an unknown option or a malformed value is a usage
/// error.
CommandLine readCommandLine(const std::vector<std::string_view>& arguments, const OwnOptions& own,
                            CommonOptions common = CommonOptions::GdalOutput);

/// How a tool says a usage error: its line, and then the way to the usage or the usage itself.
enum class UsageErrorForm {
  PointToHelp,     // "TOOL: problem (TOOL --help tells the usage)"
  FollowedByUsage  // "TOOL: problem" and the usage
};

/// What a command line that asks for no run gives: the usage, the general options or "TOOL
/// VERSION" on `out`, or the usage error on `err`; its exit status. Nothing for a run, and for
/// --formats, which GDAL answers (common/gdal_formats.h).
std::optional<int> answerWithoutRun(const CommandLine& line, std::string_view tool, std::string_view version,
                                    std::string_view usage, std::ostream& out, std::ostream& err,
                                    UsageErrorForm form = UsageErrorForm::PointToHelp);

}  // namespace leemap::tools
