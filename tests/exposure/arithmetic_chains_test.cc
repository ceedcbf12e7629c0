// The chains of arithmetic that decide classes near their boundaries, pinned to their exact bits:
// each step in RealNum in the order the model states it, the program's own functions, and the
// model followed literally must all give the values of the tables.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "exposure/cell_geometry.h"
#include "exposure/shelter_surface.h"
#include "exposure/sweep_lines.h"
#include "exposure/wind_frame.h"
#include "numeric/number_forms.h"
#include "support/arithmetic_chains.h"
#include "support/literal_classifier.h"

namespace leemap {
namespace {

using namespace testing::chains;

// A conversion succeeds when failPosition is 0. The check does not stop the test, so a text that
// fails is reported by name and the value is still returned.
RealNum real(const char* text) {
  RealConversion conversion = parseRealNum(text);
  EXPECT_EQ(conversion.failPosition, 0) << text;
  return conversion.value;
}

// %a writes a double in hexadecimal with its whole significand, so two numbers that differ only in
// the last bit give different texts, which rounded decimals could hide. The longest such text has
// 24 characters, as in -0x1.fffffffffffffp+1023, so 40 leave room for the terminator.
std::string bits(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%a", value);
  return text;
}

/// The value against the table, both shown as their bits.
#define EXPECT_BITS(actual, expected) EXPECT_EQ(bits((actual).value), bits(expected)) << #actual

TEST(ArithmeticChains, TheTangentOfTheInflectionAngle) {
  for (const TangentChain& c : TangentChains) {
    SCOPED_TRACE(c.angle);
    RealNum degrees = real(c.angle);
    EXPECT_BITS(degrees, c.degrees);
    // The product comes before the division by 180. Each operation rounds its result, so dividing
    // first could end in other last bits than the table's.
    RealNum product = degrees * Pi;
    EXPECT_BITS(product, c.product);
    RealNum radians = product / RealNum{180};
    EXPECT_BITS(radians, c.radians);
    EXPECT_BITS(cosine(radians), c.cosine);
    EXPECT_BITS(sine(radians), c.sine);
    // The quotient takes the table's sine and cosine rather than the results just computed, so a
    // wrong sine shows up once and does not also spoil this step.
    EXPECT_BITS(RealNum{c.sine} / RealNum{c.cosine}, c.tangent);
    WindFrame frame;
    frame.inflectionAngle = degrees;
    // The function reads inflectionAngle in degrees and leaves its result in tanInflection of the
    // same frame. It has to reach in one call what the steps above reached one by one.
    deriveTanInflection(frame);
    EXPECT_BITS(frame.tanInflection, c.tangent);
    EXPECT_BITS(testing::literalTangent(degrees), c.tangent);
  }
}

TEST(ArithmeticChains, TheMappedDirectionAndTheSlopeOfItsLines) {
  for (const DirectionChain& c : DirectionChains) {
    SCOPED_TRACE(c.direction);
    WindFrame frame;
    frame.windDirection = real(c.direction);
    EXPECT_BITS(frame.windDirection, c.degrees);
    // Reads windDirection and sets three fields: the mapped direction and the two processing
    // orders. All three are checked, since the same mapped direction means another wind when an
    // order is turned round.
    mapWindDirection(frame);
    EXPECT_EQ(frame.rowsTopDown, c.rowsTopDown);
    EXPECT_EQ(frame.columnsLeftToRight, c.columnsLeftToRight);
    EXPECT_BITS(frame.mappedDirection, c.mapped);
    // The second argument stays zero because only the results for the direction are compared here.
    testing::LiteralWind wind = testing::literalWind(frame.windDirection, RealNum{});
    EXPECT_BITS(wind.mappedDirection, c.mapped);
    EXPECT_EQ(wind.rowsTopDown, c.rowsTopDown);
    EXPECT_EQ(wind.columnsLeftToRight, c.columnsLeftToRight);

    // Starts again from the table's mapped direction, so the chain of the slope is tested even if
    // the mapping above fails.
    RealNum mapped{c.mapped};
    // The comparison is strict: a direction equal to the threshold belongs to the column sweep.
    // Cells of 30 by 30 put the threshold at about 315.
    EXPECT_EQ(mapped < sweepThreshold({RealNum{30}, RealNum{30}}), c.byRows);
    // The angle is measured from the axis the sweep follows, 270 for rows and 360 for columns.
    // Mapped directions of 300 and 330 thus both give 30.
    RealNum angle = c.byRows ? mapped - RealNum{270} : RealNum{360} - mapped;
    EXPECT_BITS(angle, c.angle);
    RealNum product = angle * Pi;
    EXPECT_BITS(product, c.product);
    RealNum radians = product / RealNum{180};
    EXPECT_BITS(radians, c.radians);
    EXPECT_BITS(cosine(radians), c.cosine);
    EXPECT_BITS(sine(radians), c.sine);
    EXPECT_BITS(RealNum{c.sine} / RealNum{c.cosine}, c.slope);
    // Takes degrees and covers the product, the radians and the quotient in one call, so it must
    // round in the same places as the steps above.
    EXPECT_BITS(tangentOfDegrees(angle), c.slope);
  }
}

TEST(ArithmeticChains, TheThresholdOfTheCellDiagonal) {
  for (const ThresholdChain& c : ThresholdChains) {
    SCOPED_TRACE(std::string(c.cellWidth) + " x " + c.cellHeight);
    RealNum width = real(c.cellWidth);
    RealNum height = real(c.cellHeight);
    EXPECT_BITS(width, c.width);
    EXPECT_BITS(height, c.height);
    RealNum quotient = width / height;
    EXPECT_BITS(quotient, c.quotient);
    EXPECT_BITS(arcTangent(quotient), c.arcTangent);
    // Here 180 is multiplied in first and Pi divided out afterwards, the reverse of the way into
    // radians. For a cell of 30 by 30 the quotient is 1, the arctangent about 0.785, the diagonal
    // 45 and the threshold 315.
    RealNum product = RealNum{c.arcTangent} * RealNum{180};
    EXPECT_BITS(product, c.product);
    EXPECT_BITS(product / Pi, c.diagonal);
    EXPECT_BITS(RealNum{360} - RealNum{c.diagonal}, c.threshold);
    EXPECT_BITS(sweepThreshold({width, height}), c.threshold);
    EXPECT_BITS(testing::literalThreshold({width, height}), c.threshold);
  }
}

TEST(ArithmeticChains, DegreeCellsOnTheGround) {
  for (const GroundChain& c : GroundChains) {
    SCOPED_TRACE(c.valueUnits);
    RealNum size = real(GroundCellSize);
    RealNum minY = real(GroundMinY);
    RealNum maxY = real(GroundMaxY);
    // The factor is the length of one degree in the unit of the elevations: a cell of 0.001
    // degrees is 111.195 metres or 364.812 feet high.
    RealNum factor = std::string(c.valueUnits) == "M" ? RealNum{111195} : RealNum{364812};
    RealNum extent = maxY - minY;
    EXPECT_BITS(extent, c.extent);
    RealNum half = extent / RealNum{2};
    EXPECT_BITS(half, c.half);
    // The mid-latitude is half the extent added to the lower edge, not half the sum of both edges,
    // which could round differently. From 40 to 44 the half is 2 and the result 42.
    RealNum midLatitude = half + minY;
    EXPECT_BITS(midLatitude, c.midLatitude);
    RealNum product = midLatitude * Pi;
    EXPECT_BITS(product, c.product);
    RealNum radians = product / RealNum{180};
    EXPECT_BITS(radians, c.radians);
    EXPECT_BITS(cosine(radians), c.cosine);
    RealNum widthTimesFactor = size * factor;
    EXPECT_BITS(widthTimesFactor, c.widthTimesFactor);
    // Only the width shrinks with the cosine of the latitude; the height below is the plain
    // product. The factor is multiplied in before the cosine, which fixes where the roundings
    // fall.
    EXPECT_BITS(widthTimesFactor * RealNum{c.cosine}, c.width);
    EXPECT_BITS(size * factor, c.height);
    RealNum quotient = RealNum{c.width} / RealNum{c.height};
    EXPECT_BITS(quotient, c.quotient);
    EXPECT_BITS(arcTangent(quotient), c.arcTangent);
    EXPECT_BITS(RealNum{360} - (RealNum{c.arcTangent} * RealNum{180}) / Pi, c.threshold);

    ModelGrid grid;
    grid.cellSize = {size, size};
    grid.minY = minY;
    grid.maxY = maxY;
    // Makes the conversion read the cell size as degrees and use minY and maxY as latitudes.
    grid.geographic = true;
    grid.elevationUnit = std::string(c.valueUnits) == "M" ? LinearUnit::Metre : LinearUnit::Foot;
    CellSize cells = groundCellSize(grid);
    EXPECT_BITS(cells.cellWidth, c.width);
    EXPECT_BITS(cells.cellHeight, c.height);
    EXPECT_BITS(sweepThreshold(cells), c.threshold);
    // The literal model takes the same facts as texts, where the grid has a flag and an
    // enumeration.
    testing::LiteralRaster raster{.cellWidth = size, .cellHeight = size, .minY = minY, .maxY = maxY,
                                  .refSystem = "lat/long", .valueUnits = c.valueUnits};
    testing::LiteralCellSize ground = testing::literalGroundCellSize(raster);
    EXPECT_BITS(ground.width, c.width);
    EXPECT_BITS(ground.height, c.height);
  }
}

TEST(ArithmeticChains, LineOffsetsNearAHalf) {
  for (const OffsetChain& c : OffsetChains) {
    SCOPED_TRACE(std::string(c.mapped) + ", entry " + std::to_string(c.n));
    RealNum mapped = real(c.mapped);
    RealNum width = real(c.cellWidth);
    RealNum height = real(c.cellHeight);
    // As for the slope, the angle is counted from 270 for the row sweep and back from 360 for the
    // column sweep.
    RealNum angle = c.byRows ? mapped - RealNum{270} : RealNum{360} - mapped;
    EXPECT_BITS(angle, c.angle);
    EXPECT_BITS(tangentOfDegrees(angle), c.slope);
    // A line advances by cells along the sweep, and its offset is counted in cells across it. The
    // row sweep therefore scales by width over height, the column sweep by height over width.
    RealNum along = c.byRows ? width : height;
    RealNum across = c.byRows ? height : width;
    // Entries count from 1 and the first has no offset, so entry n lies n - 1 steps on. The slope
    // goes in first, then the size along, then the division by the size across. Near a half,
    // another order could tip the rounding to the neighbouring cell.
    RealNum steps = realFromLongInt(c.n - 1) * RealNum{c.slope};
    EXPECT_BITS(steps, c.steps);
    RealNum scaled = steps * along;
    EXPECT_BITS(scaled, c.scaled);
    RealNum offset = scaled / across;
    EXPECT_BITS(offset, c.offset);
    EXPECT_EQ(roundToLongInt(offset), c.rounded);

    auto lines = std::make_unique<SweepLines<int16_t>>();
    // Room for n lines and columns, so that entry n, the one the table describes, is the last one
    // computed.
    lines->resize(c.n, c.n);
    computeLineOffsets(*lines, c.n, angle, along, across);
    EXPECT_EQ(lines->lineOffset[static_cast<size_t>(c.n)], c.rounded);
    // Gets the mapped direction itself rather than the angle, and is told which sweep applies, so
    // it has to derive the angle on its own.
    std::vector<int32_t> literal = testing::literalLineOffsets(
        c.byRows ? testing::LiteralSweep::RowDirection : testing::LiteralSweep::ColumnDirection, mapped,
        {width, height}, c.n);
    EXPECT_EQ(literal[static_cast<size_t>(c.n)], c.rounded);
  }
}

TEST(ArithmeticChains, DropsNearAWholeNumber) {
  for (const DropChain& c : DropChains) {
    SCOPED_TRACE(std::string(c.cellWidth) + " x " + c.cellHeight + ", angle " + c.angle);
    RealNum width = real(c.cellWidth);
    RealNum height = real(c.cellHeight);
    // A row of the table with an empty angle gives its tangent directly; the others derive it from
    // the angle and must arrive at the same bits.
    RealNum tangent = *c.angle ? tangentOfDegrees(real(c.angle)) : RealNum{c.tangent};
    EXPECT_BITS(tangent, c.tangent);
    RealNum u = realFromLongInt(c.columnSteps) * width;
    EXPECT_BITS(u, c.u);
    RealNum v = realFromLongInt(c.rowSteps) * height;
    EXPECT_BITS(v, c.v);
    EXPECT_BITS(u * u, c.uu);
    EXPECT_BITS(v * v, c.vv);
    // The sum is built from the table's squares, so a wrong square is reported above and not a
    // second time here.
    RealNum sum = RealNum{c.uu} + RealNum{c.vv};
    EXPECT_BITS(sum, c.sum);
    RealNum distance = squareRoot(sum);
    EXPECT_BITS(distance, c.distance);
    RealNum drop = distance * tangent;
    EXPECT_BITS(drop, c.drop);
    // The surface is the obstacle's elevation less the drop: an obstacle at 100 with a drop of 7.5
    // has its surface at 92.5.
    EXPECT_BITS(realFromLongInt(c.obstacle) - drop, c.surface);

    CellSize cells{width, height};
    auto columns = static_cast<int16_t>(c.columnSteps);
    auto rows = static_cast<int16_t>(c.rowSteps);
    EXPECT_BITS(tryDrop(cells, tangent, columns, rows).drop, c.drop);
    EXPECT_BITS(testing::literalDrop({width, height}, tangent, columns, rows), c.drop);
    auto obstacle = static_cast<int16_t>(c.obstacle);
    auto highest = static_cast<int16_t>(c.highestProtected);
    // highestProtected is the last whole elevation that counts as below the surface, and one more
    // must not. With a surface at 92.5 these would be 92 and 93. Testing both sides catches an
    // error in either direction.
    EXPECT_TRUE(isBelowSurfaceExactly(cells, tangent, highest, obstacle, columns, rows));
    // Adding 1 makes an int, hence the cast back to the type of the elevations.
    EXPECT_FALSE(isBelowSurfaceExactly(cells, tangent, static_cast<int16_t>(highest + 1), obstacle, columns, rows));
    EXPECT_TRUE(testing::literallyBelowSurface({width, height}, tangent, highest, obstacle, columns, rows));
    EXPECT_FALSE(
        testing::literallyBelowSurface({width, height}, tangent, static_cast<int16_t>(highest + 1), obstacle, columns, rows));
  }
}

}  // namespace
}  // namespace leemap
