#pragma once

#include <optional>
#include <string_view>

#include "idrisi/environment.h"
#include "idrisi/raster_doc.h"

namespace leemap {

/// Turns the input's documentation into the output's: the wind direction and the inflection angle
/// in the title, byte cells in binary form, values 0 to 2 and the legend of the two classes; every
/// other item is kept.
void describeOutput(RealNum windDirection, RealNum inflectionAngle, RasterDoc& doc);

/// Writes `doc` as the documentation file of the raster `name`, replacing any file of that name;
/// gives the failure of the first file operation that fails.
[[nodiscard]] std::optional<Failure> writeDocumentation(const GisEnvironment& environment, std::string_view name,
                                                        const RasterDoc& doc);

/// The output documentation of the run: the input's described for the wind, then written as the
/// documentation file of the raster `outputName`.
[[nodiscard]] std::optional<Failure> documentOutput(RealNum windDirection, RealNum inflectionAngle,
                                                    const GisEnvironment& environment, std::string_view outputName,
                                                    RasterDoc& doc);

}  // namespace leemap
