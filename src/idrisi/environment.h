#pragma once
// The environment file "idrisi.env": where the rasters are kept and which extensions they carry.

#include <optional>
#include <string>
#include <string_view>

#include "files/text_file.h"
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
/// The widths of the values on lines 3 to 6: the drive, the data folder and the two extensions.
inline constexpr int DriveLength = 2;
inline constexpr int DataFolderLength = 40;
inline constexpr int ExtensionLength = 4;
inline constexpr std::string_view EnvFileName = "idrisi.env";

/// Reads `envFolder` + "idrisi.env"; gives the failure to open, read or close it.
[[nodiscard]] std::optional<Failure> readEnvironment(std::string_view envFolder, GisEnvironment& environment);

/// Reads the 17 lines of an environment file from an open text file, leaving it open; gives the
/// failure of a read. A folder "none" is the current folder (empty), and a drive that is not two
/// characters ending in ":" is none.
[[nodiscard]] std::optional<Failure> readEnvironmentLines(TextReader& file, GisEnvironment& environment);

}  // namespace leemap
