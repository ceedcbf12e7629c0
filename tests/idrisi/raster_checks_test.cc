// The checks that refuse a raster before its output is named: size and units. The check of the
// cell size is the cell geometry's (tests/exposure/cell_geometry_test.cc).

#include "idrisi/raster_checks.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace leemap {
namespace {

// Compared whole, so wording and spacing count, including the three blanks before the number.
const Refusal SizeMessage = {"Maximum number of rows or cols is   3000"};
// A refusal is a list of lines; this one has two, the second indented by three blanks. An empty
// list means the raster is accepted.
const Refusal LatLongMessage = {"If reference system = lat/long then reference units must be",
                                "   degrees and value units must be meters or feet"};
const Refusal IdenticalUnitsMessage = {"Reference and value units must be identical"};

// The limit is inclusive and holds for each dimension by itself: 3000 by 3000 passes, 3001 in
// either one is refused. There is no lower bound in this check, so zero and negative sizes pass.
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
    // A fresh document per case, with only the two sizes set, so the result depends on nothing
    // else.
    RasterDoc doc;
    doc.rows = c.rows;
    doc.columns = c.columns;
    EXPECT_EQ(checkRasterSize(doc), c.expected) << c.rows << " rows, " << c.columns << " columns";
  }
}

// The reference system picks the rule. If it equals "lat/long" in any case, the units must be
// "deg" with "m" or "ft", and "m" with "m" is refused although identical. Any other text, even
// "lat/long " with a trailing blank, only needs equal units, again ignoring case.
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
    // Blanks count in the comparison: "m " against "m" is refused as not identical, while two
    // empty units are equal and pass.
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
  // The result is left unchecked, as only the copies matter here.
  checkUnits(doc, units);
  EXPECT_EQ(units.refSystemUpper, " LAT/LONG UTM-Z\xe9 ");
  EXPECT_EQ(units.refUnitsUpper, "FT ");
  EXPECT_EQ(units.valueUnitsUpper, "[F`T{]@");
  // A refused raster has its copies made as well.
  doc.refUnits = "abcdefghijklmnopqrstuvwxyz";
  // The units object is reused and still holds "FT " from the first call, so the next line passes
  // only if this refused call wrote the copy anew. The refusal comes from the alphabet differing
  // from the value units set above.
  EXPECT_FALSE(checkUnits(doc, units).empty());
  EXPECT_EQ(units.refUnitsUpper, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
}

}  // namespace
}  // namespace leemap
