#pragma once
// The options that every tool writing a raster through GDAL takes, read the same way in each:
// "--name value" or "--name=value", and the short forms of the GDAL utilities.
//
//   -of, --format NAME     -co, --co NAME=VALUE     --overwrite     -q, --quiet

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace leemap::tools {

struct OutputOptions {
  std::string format = "GTiff";
  std::vector<std::string> creationOptions;  // NAME=VALUE, in the order given
  bool overwrite = false;
  bool quiet = false;
};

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

}  // namespace leemap::tools
