/*
 * Puts an arithmetic failure of the core into words, joining a phrase for the error code to one
 * for the operation.
 */
#include "common/core_guard.h"

namespace leemap::tools {
namespace {

std::string_view operationName(Operation operation) {
  switch (operation) {
    case Operation::Add:
      return "an addition";
    case Operation::Subtract:
      return "a subtraction";
    case Operation::Multiply:
      return "a multiplication";
    case Operation::Divide:
      return "a division";
    case Operation::SquareRoot:
      return "a square root";
    case Operation::RoundToLongInt:
      return "a rounding";
    // Operations without a phrase of their own still give a complete sentence.
    default:
      return "an operation";
  }
}

std::string_view failureName(int code) {
  switch (code) {
    case DivisionByZero:
      return "divides by zero";
    case RealOverflow:
      return "overflows";
    default:
      return "fails";
  }
}

}  // namespace

// The number stays in the text, so a code that failureName only calls "fails" can still be told
// apart.
std::string coreFailureText(const Failure& failure) {
  return "arithmetic " + std::string(failureName(failure.code)) + " in " +
         std::string(operationName(failure.operation)) + " (runtime error " + std::to_string(failure.code) + ")";
}

}  // namespace leemap::tools
