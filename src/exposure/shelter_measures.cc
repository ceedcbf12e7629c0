/*
 * Walks one processing row cell by cell along the sweep's lines and hands each cell to the chosen
 * engines, which carry the line state from row to row. A cell without data resets that state
 * instead of being measured, so rows must come in order.
 */
#include "exposure/shelter_measures.h"

namespace leemap {

template <SweepElevation Elevation>
ShelterMeasures<Elevation>::ShelterMeasures(const Sweep<Elevation>& sweep, const SweepSetting& setting,
                                            const MeasureChoice& choice, int32_t rowsAtOnce)
    : lines_(measureLinesOf(sweep, setting, rowsAtOnce)),
      turnedRows_(sweep.alongRows ? sweep.rowDirection.turnedRows : sweep.columnDirection.turnedRows) {
  if (choice.fromObstacles) obstacles_.emplace(lines_, setting.tanInflection);
  if (choice.angle) angle_.emplace(lines_, choice.reach);
}

template <SweepElevation Elevation>
void ShelterMeasures<Elevation>::measureRow(int32_t k, const SweepRow<Elevation>& row, const MeasureRow& out,
                                            const LineRange& range) {
  const int32_t columns = lines_.columns;
  forEachLineCell(lines_, k, range, [&](const LineCell& cell) {
    // Turned rows mirror the index: with 10 columns, column 1 is read and written at place 10.
    const int32_t place = turnedRows_ ? columns + 1 - cell.column : cell.column;
    // A null withData means every cell has data.
    if (row.withData != nullptr && !row.withData[place]) {
      if (obstacles_) {
        obstacles_->leave(cell);
        if (out.depth != nullptr) out.depth[place] = MeasureWithoutData;
        if (out.distance != nullptr) out.distance[place] = MeasureWithoutData;
      }
      if (angle_) {
        angle_->leave(cell);
        out.angle[place] = MeasureWithoutData;
      }
      return;
    }
    const Elevation elevation = row.elevation[place];
    if (obstacles_) {
      float depth = 0, distance = 0;
      // Runs even when neither output is kept, since later cells on the line need the updated
      // state.
      obstacles_->measure(cell, elevation, row.classRow[place], depth, distance);
      if (out.depth != nullptr) out.depth[place] = depth;
      if (out.distance != nullptr) out.distance[place] = distance;
    }
    if (angle_) {
      std::optional<double> quotient = angle_->measure(cell, elevation);
      out.angle[place] = quotient ? angleOfQuotient(*quotient) : MeasureWithoutData;
    }
  });
}

// The templates are defined here, so other elevation types need their own instantiation.
template class ShelterMeasures<int16_t>;
template class ShelterMeasures<RealNum>;

}  // namespace leemap
