#pragma once

#include <optional>
#include <string_view>

#include "idrisi/environment.h"
#include "idrisi/raster_doc.h"
#include "idrisi/refusal.h"

namespace leemap {

/// What reading a documentation file gives besides its record: the refusal of a raster that is
/// not a binary image of integers, or the failure of a file that cannot be opened, read or closed,
/// or of a number line that holds no number (code 106). Neither for a raster that was read.
struct DocReading {
  Refusal refusal;
  std::optional<Failure> failure;
};

/// Reads the input raster's documentation file into `doc` and derives its cell size; reading
/// stops at a refusal or a failure.
[[nodiscard]] DocReading readDocumentation(const GisEnvironment& environment, std::string_view inputName,
                                           RasterDoc& doc);

/// The value of an optional real item: its text with every blank deleted, converted as a whole;
/// none when the text is not wholly a number.
std::optional<RealNum> readOptionalReal(std::string_view text);

}  // namespace leemap
