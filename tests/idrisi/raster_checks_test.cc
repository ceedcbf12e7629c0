// The checks that refuse a raster before its output is named: size, units and negative cell sizes.

#include "idrisi/raster_checks.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "exposure/cell_geometry.h"

namespace leemap {
namespace {

const Refusal SizeMessage = {"Maximum number of rows or cols is   3000"};
const Refusal LatLongMessage = {"If reference system = lat/long then reference units must be",
                                "   degrees and value units must be meters or feet"};
const Refusal IdenticalUnitsMessage = {"Reference and value units must be identical"};
const Refusal NegativeSizeMessage = {"Error : Negative cell sizes are not supported by this module"};

TEST(RasterChecks, AtMost3000RowsAndColumns) {
  struct Case {
    int32_t rows, columns;
    Refusal expected;
  };
  for (const Case& c : std::initializer_list<Case>{
           {3000, 3000, {}},
           {3001, 3000, SizeMessage},
           {3000, 3001, SizeMessage},
           {3001, 3001, SizeMessage},
           {INT32_MAX, 1, SizeMessage},
           {1, INT32_MAX, SizeMessage},
           {0, 0, {}},
           {-1, -5000, {}},
           {INT32_MIN, INT32_MIN, {}},
       }) {
    RasterDoc doc;
    doc.rows = c.rows;
    doc.columns = c.columns;
    EXPECT_EQ(checkRasterSize(doc), c.expected) << c.rows << " rows, " << c.columns << " columns";
  }
}

TEST(RasterChecks, UnitsMustFitTheReferenceSystem) {
  struct Case {
    std::string refSystem, refUnits, valueUnits;
    Refusal expected;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"lat/long", "deg", "m", {}},
           {"Lat/Long", "DEG", "FT", {}},
           {"LAT/LONG", "Deg", "fT", {}},
           {"lat/long", "deg", "M", {}},
           {"lat/long", "deg", "meters", LatLongMessage},
           {"lat/long", "deg", "m ", LatLongMessage},
           {"lat/long", "deg", "", LatLongMessage},
           {"lat/long", "m", "m", LatLongMessage},
           {"lat/long", "de", "m", LatLongMessage},
           {"latlong", "deg", "m", IdenticalUnitsMessage},
           {"lat/long ", "deg", "m", IdenticalUnitsMessage},
           {" lat/long", "deg", "deg", {}},
           {"latlong", "deg", "DEG", {}},
           {"plane", "m", "M", {}},
           {"plane", "ft", "m", IdenticalUnitsMessage},
           {"plane", "met", "meters", IdenticalUnitsMessage},
           {"plane", "m ", "m", IdenticalUnitsMessage},
           {"plane", "", "", {}},
           {"plane", "m", "", IdenticalUnitsMessage},
           {"", "km", "KM", {}},
           {"plane", "\xe9t\xe9", "\xc9T\xc9", IdenticalUnitsMessage},  // only a to z change case
           {"plane", "\xe9t\xe9", "\xe9T\xe9", {}},
       }) {
    RasterDoc doc;
    doc.refSystem = c.refSystem;
    doc.refUnits = c.refUnits;
    doc.valueUnits = c.valueUnits;
    UnitTexts units;
    EXPECT_EQ(checkUnits(doc, units), c.expected)
        << "\"" << c.refSystem << "\", \"" << c.refUnits << "\", \"" << c.valueUnits << "\"";
  }
}

TEST(RasterChecks, TheUpperCasedCopiesChangeOnlyTheLettersAToZ) {
  RasterDoc doc;
  doc.refSystem = " Lat/long utm-z\xe9 ";
  doc.refUnits = "ft ";
  doc.valueUnits = "[f`t{]@";  // the neighbours of the letters stay
  UnitTexts units;
  checkUnits(doc, units);
  EXPECT_EQ(units.refSystemUpper, " LAT/LONG UTM-Z\xe9 ");
  EXPECT_EQ(units.refUnitsUpper, "FT ");
  EXPECT_EQ(units.valueUnitsUpper, "[F`T{]@");
  // A refused raster has its copies made as well.
  doc.refUnits = "abcdefghijklmnopqrstuvwxyz";
  EXPECT_FALSE(checkUnits(doc, units).empty());
  EXPECT_EQ(units.refUnitsUpper, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
}

TEST(RasterChecks, NegativeCountsAndCellSizesAreRefused) {
  struct Case {
    std::string name;
    int32_t rows, columns;
    double cellWidth, cellHeight;
    std::string refSystemUpper;
    double minY, maxY;
    Refusal expected;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"positive sizes", 3, 4, 30, 30, "PLANE", 0, 90, {}},
           {"zero sizes and counts are left to the arithmetic", 0, 0, 0, 0, "PLANE", 0, 0, {}},
           {"negative rows", -3, 4, 30, -30, "PLANE", 0, 90, NegativeSizeMessage},
           {"negative rows with an inverted extent", -3, 4, 30, 30, "PLANE", 0, 90, NegativeSizeMessage},
           {"negative columns with an inverted extent", 3, -4, 30, 30, "PLANE", 0, 90, NegativeSizeMessage},
           {"an inverted X extent", 3, 4, -30, 30, "PLANE", 0, 90, NegativeSizeMessage},
           {"an inverted Y extent", 3, 4, 30, -30, "PLANE", 90, 0, NegativeSizeMessage},
           {"a width below zero by the least amount", 3, 4, -0x1p-128, 30, "PLANE", 0, 90, NegativeSizeMessage},
           {"lat/long in the northern half", 3, 4, 1, 1, "LAT/LONG", 40, 60, {}},
           {"lat/long in the southern half", 3, 4, 1, 1, "LAT/LONG", -89, -60, {}},
           {"lat/long with its mid-latitude beyond 90", 3, 4, 1, 1, "LAT/LONG", 80, 120, NegativeSizeMessage},
           {"lat/long with its mid-latitude beyond -90", 3, 4, 1, 1, "LAT/LONG", -120, -80, NegativeSizeMessage},
           {"lat/long around 180", 3, 4, 1, 1, "LAT/LONG", 170, 190, NegativeSizeMessage},
           {"lat/long around 360: the cosine is positive again", 3, 4, 1, 1, "LAT/LONG", 350, 370, {}},
           {"another system beyond 90 has no latitude", 3, 4, 1, 1, "LATLONG", 80, 120, {}},
       }) {
    RasterDoc doc;
    doc.rows = c.rows;
    doc.columns = c.columns;
    doc.minY = RealNum{c.minY};
    doc.maxY = RealNum{c.maxY};
    UnitTexts units{c.refSystemUpper, "DEG", "M"};
    CellSize cellSize{RealNum{c.cellWidth}, RealNum{c.cellHeight}};
    EXPECT_EQ(checkCellSize(doc, cellSize, units), c.expected) << c.name;
  }
}

TEST(RasterChecks, TheCosineIsTheOneOfTheDegreeConversion) {
  // Pi as a RealNum lies below pi: a mid-latitude of 90 keeps a positive cosine, the next RealNum
  // above 90 has a negative one.
  struct Case {
    std::string name;
    double minY, maxY;
    bool refused;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"a mid-latitude of exactly 90", 90, 90, false},
           {"a mid-latitude of exactly -90", -100, -80, false},
           {"the next RealNum above 90", 90 + 0x1p-33, 90 + 0x1p-33, true},
           {"a mid-latitude of 270", 270, 270, true},
       }) {
    RasterDoc doc;
    doc.rows = 3;
    doc.columns = 4;
    doc.minY = RealNum{c.minY};
    doc.maxY = RealNum{c.maxY};
    UnitTexts units{"LAT/LONG", "DEG", "M"};
    ASSERT_EQ(midLatitudeCosine(doc) < RealNum{}, c.refused) << c.name;
    EXPECT_EQ(checkCellSize(doc, CellSize{RealNum{1}, RealNum{1}}, units), c.refused ? NegativeSizeMessage : Refusal{})
        << c.name;
  }
}

TEST(RasterChecks, AMidLatitudeTooLargeForRadiansIsLeftToTheConversion) {
  // The overflow belongs to the degree conversion after the wind questions, not to the check.
  RasterDoc doc;
  doc.rows = 3;
  doc.columns = 4;
  doc.minY = RealNum{0x1p126};
  doc.maxY = RealNum{0x1p126};
  UnitTexts units{"LAT/LONG", "DEG", "M"};
  EXPECT_EQ(checkCellSize(doc, CellSize{RealNum{1}, RealNum{}}, units), Refusal{});
}

}  // namespace
}  // namespace leemap
