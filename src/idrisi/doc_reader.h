#pragma once

#include <string_view>

#include "driver/run_end.h"
#include "idrisi/environment.h"
#include "idrisi/raster_doc.h"

namespace leemap {

/// Reads the input raster's documentation file into `doc` and derives the cell size. Gives the
/// refusal of a raster that is not a binary image of integers; a file that cannot be opened or
/// read, or a number line that holds no number, ends the run.
Refusal readDocumentation(const GisEnvironment& environment, std::string_view inputName, RasterDoc& doc,
                          CellSize& cellSize);

/// The value of an optional real item: its text with every blank deleted, converted as a whole.
/// `known` is false, and the value 0, when the text is not wholly a number.
void readOptionalReal(std::string_view text, RealNum& value, bool& known);

}  // namespace leemap
