#pragma once
// The environment file "idrisi.env": where the rasters are kept and which extensions they carry.

#include <optional>
#include <string>
#include <string_view>

#include "numeric/error_codes.h"

namespace leemap {

struct GisEnvironment {
  std::string drive;     // empty, or two characters the second of which is ":"
  std::string folder;    // at most 40 characters, used as it stands
  std::string imageExt;  // at most 4 characters
  std::string docExt;    // at most 4 characters
};

/// Columns 1 to 40 of a line hold a label that is never examined; the value starts in column 41.
inline constexpr int EnvLabelWidth = 40;
inline constexpr std::string_view EnvFileName = "idrisi.env";

/// Reads `envFolder` + "idrisi.env"; gives the failure to open, read or close it.
[[nodiscard]] std::optional<Failure> readEnvironment(std::string_view envFolder, GisEnvironment& environment);

}  // namespace leemap
