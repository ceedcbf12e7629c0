#pragma once
// The verdicts of the float pre-filter, and of the double one for RealNum elevations, for cells
// given one by one, through the same inline comparisons that the sweeps run, in the AVX2 version
// where the processor has one (the default version when asked): the property tests drive them near
// the surface.

#include <cstdint>

#include "exposure/shelter_surface.h"

namespace leemap::testing {

/// The verdicts for `count` cells of whole `height` below their obstacles, as the column-direction
/// sweep reaches them (floatVerdicts).
void floatPreFilterVerdicts(const FloatShelterTest& quick, const int32_t* height, const int32_t* columnSteps,
                            const int32_t* rowSteps, uint8_t* verdict, int32_t count, bool defaultVersion);

/// The same verdicts as the blocks of rows reach them, from their obstacles' and their cells'
/// elevations (laneVerdicts).
void lockStepVerdicts(const FloatShelterTest& quick, const int16_t* obstacle, const int16_t* cell,
                      const int32_t* columnSteps, const int32_t* rowSteps, uint8_t* verdict, int32_t count,
                      bool defaultVersion);

/// The verdicts of the double pre-filter for cells of RealNum elevation as the blocks of rows reach
/// them (quickShelterVerdict, realLaneVerdicts).
void realLockStepVerdicts(const ShelterTest& shelter, const RealNum* obstacle, const RealNum* cell,
                          const int32_t* columnSteps, const int32_t* rowSteps, uint8_t* verdict, int32_t count,
                          bool defaultVersion);

}  // namespace leemap::testing
