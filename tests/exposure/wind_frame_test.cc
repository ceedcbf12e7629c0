// The reduction of every wind direction to wind from the upper left, and the tangent of the
// inflection angle. The dialogue itself is run end to end in tests/e2e/exposure_test.cc.

#include "exposure/wind_frame.h"

#include <gtest/gtest.h>

#include "numeric/number_forms.h"

namespace leemap {
namespace {

// The tests set one input field of a WindFrame, call the function that derives from it, and read
// the results back from the same frame. mapWindDirection takes windDirection d to mappedDirection
// in 270 to 360 and records the mirroring in two flags: 360 - d up to 90, d + 180 below 180, 540 -
// d below 270, and d itself from there on. deriveTanInflection takes inflectionAngle, in degrees,
// to tanInflection.
RealNum real(const char* text) {
  RealConversion conversion = parseRealNum(text);
  // A failed parse is recorded without ending the test, so the value is still returned and used.
  EXPECT_EQ(conversion.failPosition, 0) << text;
  return conversion.value;
}

TEST(WindFrame, EachDirectionFallsIntoExactlyOneQuadrant) {
  struct Case {
    const char* direction;
    bool rowsTopDown;
    bool columnsLeftToRight;
    double mapped;
  };
  for (const Case& c : std::initializer_list<Case>{
           // 0 <= d <= 90: mirrored left to right
           {"0", true, false, 360},
           {"30", true, false, 330},
           {"45", true, false, 315},
           {"89.9", true, false, 270.1},
           {"90", true, false, 270},
           // 90 < d < 180: turned through 180 degrees
           {"90.1", false, false, 270.1},
           {"135", false, false, 315},
           {"179.5", false, false, 359.5},
           // 180 <= d < 270: mirrored top to bottom
           {"180", false, true, 360},
           {"200", false, true, 340},
           {"225", false, true, 315},
           {"269.5", false, true, 270.5},
           // 270 <= d <= 360: unchanged
           {"270", true, true, 270},
           {"315", true, true, 315},
           {"360", true, true, 360},
       }) {
    WindFrame frame;
    frame.windDirection = real(c.direction);
    mapWindDirection(frame);
    EXPECT_EQ(frame.rowsTopDown, c.rowsTopDown) << c.direction;
    EXPECT_EQ(frame.columnsLeftToRight, c.columnsLeftToRight) << c.direction;
    // Values such as 89.9 have no exact binary form, and near 270 neighbouring RealNum values lie
    // 2^-31 apart, about 4.7e-10, so exact equality would be too strict.
    EXPECT_NEAR(frame.mappedDirection.value, c.mapped, 1e-9) << c.direction;
    EXPECT_EQ(frame.windDirection, real(c.direction)) << "the direction as entered is kept";
  }
}

TEST(WindFrame, TheBoundsHoldToTheLastPlace) {
  // The neighbours of the boundary values in RealNum: 90 + 2^-33, 180 - 2^-32, 270 - 2^-31.
  struct Case {
    double direction;
    bool rowsTopDown;
    bool columnsLeftToRight;
  };
  // The values are built from doubles because each must be exact to its last bit. One step above
  // 90 already turns both axes, where 90 itself mirrors only the columns.
  for (const Case& c : std::initializer_list<Case>{
           {90, true, false},
           {90 + 0x1p-33, false, false},
           {180 - 0x1p-32, false, false},
           {180, false, true},
           {270 - 0x1p-31, false, true},
           {270, true, true},
       }) {
    WindFrame frame;
    frame.windDirection = RealNum{c.direction};
    mapWindDirection(frame);
    EXPECT_EQ(frame.rowsTopDown, c.rowsTopDown) << c.direction;
    EXPECT_EQ(frame.columnsLeftToRight, c.columnsLeftToRight) << c.direction;
    // The ends are included because rounding can land on them: 90 + 2^-33 turned by 180 is 270 +
    // 2^-33, less than half a step above 270.
    EXPECT_GE(frame.mappedDirection.value, 270) << c.direction;
    EXPECT_LE(frame.mappedDirection.value, 360) << c.direction;
  }
}

TEST(WindFrame, ZeroAndThreeSixtyDifferOnlyInTheColumnOrder) {
  WindFrame north;
  north.windDirection = RealNum{0};
  mapWindDirection(north);
  WindFrame alsoNorth;
  alsoNorth.windDirection = RealNum{360};
  mapWindDirection(alsoNorth);
  EXPECT_EQ(north.mappedDirection, alsoNorth.mappedDirection);
  EXPECT_EQ(north.mappedDirection, RealNum{360});
  EXPECT_EQ(north.rowsTopDown, alsoNorth.rowsTopDown);
  // Zero is mirrored, 360 - 0, while 360 passes unchanged, so equal mapped directions still need
  // the flag to tell them apart.
  EXPECT_NE(north.columnsLeftToRight, alsoNorth.columnsLeftToRight);
}

// One frame serves all the angles, so each call must overwrite the previous tangent.
TEST(WindFrame, TanInflection) {
  WindFrame frame;
  frame.inflectionAngle = RealNum{0};
  deriveTanInflection(frame);
  EXPECT_EQ(frame.tanInflection, RealNum{0});

  frame.inflectionAngle = RealNum{45};
  deriveTanInflection(frame);
  EXPECT_NEAR(frame.tanInflection.value, 1, 0x1p-37);  // a few units in the last place

  frame.inflectionAngle = RealNum{89};
  deriveTanInflection(frame);
  // The tangent is steep here, magnifying any rounding of the angle, hence a wider tolerance than
  // at 10 degrees.
  EXPECT_NEAR(frame.tanInflection.value, 57.28996163, 1e-7);

  frame.inflectionAngle = RealNum{10};
  deriveTanInflection(frame);
  EXPECT_NEAR(frame.tanInflection.value, 0.17632698, 1e-8);

  frame.inflectionAngle = real("12.5");
  deriveTanInflection(frame);
  EXPECT_NEAR(frame.tanInflection.value, 0.22169466, 1e-8);
}

}  // namespace
}  // namespace leemap
