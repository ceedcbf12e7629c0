#pragma once

#include <optional>
#include <string_view>

#include "exposure/wind_frame.h"
#include "idrisi/environment.h"
#include "idrisi/raster_doc.h"

namespace leemap {

/// Turns the input's documentation into the output's: the wind in the title, byte cells in
/// binary form, values 0 to 2 and the legend of the two classes; every other item is kept.
void describeOutput(const WindFrame& frame, RasterDoc& doc);

/// Writes `doc` as the documentation file of the raster `name`, replacing any file of that name;
/// gives the failure of the first file operation that fails.
[[nodiscard]] std::optional<Failure> writeDocumentation(const GisEnvironment& environment, std::string_view name,
                                                        const RasterDoc& doc);

/// The last step of the run: the output documentation file, then "Done".
[[nodiscard]] std::optional<Failure> documentOutput(const WindFrame& frame, const GisEnvironment& environment,
                                                    std::string_view outputName, RasterDoc& doc);

}  // namespace leemap
