#pragma once
// The runtime error codes with which a failed operation ends the run, the kinds of operation
// that raise them, and the failure that carries both up to the front end that owns the run.

#include <cstdint>

namespace leemap {

// Codes of the file system.
inline constexpr int FileNotFound = 2;
inline constexpr int FolderNotFound = 3;
inline constexpr int TooManyOpenFiles = 4;
inline constexpr int AccessDenied = 5;
// Codes of reading and writing.
inline constexpr int ReadPastEnd = 100;
inline constexpr int DiskFull = 101;
inline constexpr int InvalidNumericFormat = 106;
// Codes of the arithmetic and of memory.
inline constexpr int DivisionByZero = 200;
inline constexpr int NotEnoughMemory = 203;
inline constexpr int RealOverflow = 205;
inline constexpr int InvalidRealOperation = 207;

/// The kind of operation that failed: the second half of the place in the runtime error report.
enum class Operation : uint16_t {
  OpenFile = 0x0001,
  CreateFile = 0x0002,
  ReadFile = 0x0003,
  WriteFile = 0x0004,
  PositionFile = 0x0005,
  CloseFile = 0x0006,
  ReadNumber = 0x0007,
  ReadConsole = 0x0008,
  WriteConsole = 0x0009,
  ObtainMemory = 0x000A,
  Add = 0x0010,
  Subtract = 0x0011,
  Multiply = 0x0012,
  Divide = 0x0013,
  SquareRoot = 0x0014,
  RoundToLongInt = 0x0015,
};

/// A failed operation: the error code and the kind of operation that raised it. Operations give
/// it back as a value; only the front end that owns the run decides how the run ends.
struct Failure {
  int code = 0;
  Operation operation = Operation::OpenFile;

  friend bool operator==(const Failure&, const Failure&) = default;
};

}  // namespace leemap
