#pragma once
// The runtime error codes with which a failed operation ends the run, and the one function
// through which every such failure leaves the program.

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

/// Ends the run with the runtime error report for `code`, raised by `operation` in the current
/// step of the run. Defined by the run driver.
[[noreturn]] void failRun(int code, Operation operation);

}  // namespace leemap
