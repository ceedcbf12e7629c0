#include "exposure/array_rows.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace leemap {
namespace {

/// Calls `take` with a null pointer of the array's element type.
template <typename Take>
decltype(auto) forType(ElementType type, Take&& take) {
  switch (type) {
    case ElementType::Int8:
      return take(static_cast<const int8_t*>(nullptr));
    case ElementType::UInt8:
      return take(static_cast<const uint8_t*>(nullptr));
    case ElementType::Int16:
      return take(static_cast<const int16_t*>(nullptr));
    case ElementType::UInt16:
      return take(static_cast<const uint16_t*>(nullptr));
    case ElementType::Int32:
      return take(static_cast<const int32_t*>(nullptr));
    case ElementType::UInt32:
      return take(static_cast<const uint32_t*>(nullptr));
    case ElementType::Int64:
      return take(static_cast<const int64_t*>(nullptr));
    case ElementType::UInt64:
      return take(static_cast<const uint64_t*>(nullptr));
    case ElementType::Float32:
      return take(static_cast<const float*>(nullptr));
    case ElementType::Float64:
      break;
  }
  return take(static_cast<const double*>(nullptr));
}

template <typename T>
T valueAt(const std::byte* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

/// GDAL's test of a float against the no-data value, in the float's own precision: equal, or
/// within twice a float's epsilon of their magnitudes.
template <typename T>
bool nearlyEqual(T a, T b) {
  return a == b || std::abs(a - b) < std::numeric_limits<float>::epsilon() * std::abs(a + b) * 2;
}

/// The test of a stored value against the no-data value: integers exactly, floats as GDAL's masks
/// do, a NaN no-data value matching every NaN.
template <typename T>
struct NoDataTest {
  bool given = false;
  T value{};
  bool matchesNaN = false;
  bool exactInType = false;  // an integer no-data value that the type holds

  explicit NoDataTest(const std::optional<double>& noData) {
    if (!noData) return;
    given = true;
    if constexpr (std::is_floating_point_v<T>) {
      matchesNaN = std::isnan(*noData);
      value = static_cast<T>(*noData);
    } else {
      // A value that the type cannot hold matches no cell.
      double lowest = static_cast<double>(std::numeric_limits<T>::lowest());
      double highest = static_cast<double>(std::numeric_limits<T>::max());
      exactInType = *noData >= lowest && *noData <= highest && std::floor(*noData) == *noData &&
                    static_cast<double>(static_cast<T>(*noData)) == *noData;
      if (exactInType) value = static_cast<T>(*noData);
    }
  }

  bool matches(T cell) const {
    if (!given) return false;
    if constexpr (std::is_floating_point_v<T>) {
      return matchesNaN ? std::isnan(cell) : nearlyEqual(cell, value);
    } else {
      return exactInType && cell == value;
    }
  }
};

/// Walks the cells, calling `use(n, value, hasData)` for each; gives whether every cell has data.
/// Cells that lie side by side, aligned, without a mask or a no-data value, go through a plain
/// loop that the compiler vectorizes.
template <typename T, typename Use>
bool walkCells(const ElevationArray& array, const RowCells& cells, Use&& use) {
  const NoDataTest<T> noData(array.noData);
  const std::byte* at = array.cells + cells.row * array.rowStride + cells.column * array.columnStride;
  const int64_t stride = cells.step * array.columnStride;
  if (stride == sizeof(T) && array.mask == nullptr && !noData.given &&
      reinterpret_cast<uintptr_t>(at) % alignof(T) == 0) {
    const T* values = reinterpret_cast<const T*>(at);
    if constexpr (std::is_floating_point_v<T>) {
      bool every = true;
      for (int32_t n = 0; n < cells.count; ++n) {
        bool hasData = !std::isnan(values[n]);
        every &= hasData;
        use(n, values[n], hasData);
      }
      return every;
    } else {
      for (int32_t n = 0; n < cells.count; ++n) use(n, values[n], true);
      return true;
    }
  }
  const uint8_t* mask = array.mask == nullptr
                            ? nullptr
                            : array.mask + cells.row * array.maskRowStride + cells.column * array.maskColumnStride;
  const int64_t maskStride = cells.step * array.maskColumnStride;
  bool every = true;
  for (int32_t n = 0; n < cells.count; ++n, at += stride) {
    T value = valueAt<T>(at);
    bool hasData = !noData.matches(value);
    if constexpr (std::is_floating_point_v<T>) hasData &= !std::isnan(value);
    if (mask != nullptr) {
      hasData &= mask[n * maskStride] == 0;
    }
    every &= hasData;
    use(n, value, hasData);
  }
  return every;
}

}  // namespace

std::size_t elementBytes(ElementType type) {
  return forType(type, [](auto* none) { return sizeof *none; });
}

bool holdsWholeElevations(const ElevationArray& array) {
  bool small = array.type == ElementType::Int8 || array.type == ElementType::UInt8 || array.type == ElementType::Int16;
  return small && array.scale == 1 && array.offset == 0;
}

bool takeWholeElevations(const ElevationArray& array, const RowCells& cells, int16_t* elevation, uint8_t* withData) {
  return forType(array.type, [&](auto* none) {
    using T = std::remove_cvref_t<decltype(*none)>;
    if constexpr (sizeof(T) <= 2 && std::is_integral_v<T> && !std::is_same_v<T, uint16_t>) {
      return walkCells<T>(array, cells, [&](int32_t n, T value, bool hasData) {
        elevation[n] = static_cast<int16_t>(value);
        withData[n] = hasData;
      });
    } else {
      return false;  // not whole elevations: never asked for
    }
  });
}

bool takeRealElevations(const ElevationArray& array, const RowCells& cells, RealNum* elevation, uint8_t* withData,
                        int32_t& beyond) {
  beyond = -1;
  bool everyScaled = true;  // no value of data that the scale turns into NaN (infinity times 0)
  bool every = forType(array.type, [&](auto* none) {
    using T = std::remove_cvref_t<decltype(*none)>;
    return walkCells<T>(array, cells, [&](int32_t n, T value, bool hasData) {
      double scaled = static_cast<double>(value) * array.scale + array.offset;
      if (hasData && std::isnan(scaled)) {
        hasData = false;
        everyScaled = false;
      }
      RealResult real = tryRealFromDouble(hasData ? scaled : 0);
      if (real.code != 0 && beyond < 0) beyond = n;
      elevation[n] = real.value;
      withData[n] = hasData;
    });
  });
  return every && everyScaled;
}

const int16_t* wholeElevationsInPlace(const ElevationArray& array, int64_t row) {
  if (array.type != ElementType::Int16 || array.columnStride != sizeof(int16_t) || array.mask != nullptr ||
      array.noData || array.scale != 1 || array.offset != 0) {
    return nullptr;
  }
  auto first = reinterpret_cast<uintptr_t>(array.cells + row * array.rowStride);
  if (first % alignof(int16_t) != 0) return nullptr;
  // The place before the first cell lies outside the array, so it is reached through an integer.
  return reinterpret_cast<const int16_t*>(first - sizeof(int16_t));
}

double elevationAt(const ElevationArray& array, int64_t row, int64_t column) {
  return forType(array.type, [&](auto* none) {
    using T = std::remove_cvref_t<decltype(*none)>;
    T value = valueAt<T>(array.cells + row * array.rowStride + column * array.columnStride);
    return static_cast<double>(value) * array.scale + array.offset;
  });
}

}  // namespace leemap
