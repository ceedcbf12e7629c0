// Fuzz target: the number forms on any text, and the fixed form of any RealNum read back.

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "files/text_file.h"
#include "numeric/number_forms.h"
#include "support/run_ended.h"

namespace {

using namespace leemap;

void check(bool condition) {
  if (!condition) std::abort();
}

bool isRealNumValue(RealNum x) {
  if (x.value == 0) return !std::signbit(x.value);
  RealParts parts = decomposeReal(x);
  double magnitude = std::fabs(x.value);
  return magnitude >= MinRealMagnitude && magnitude <= MaxRealMagnitude &&
         std::ldexp(static_cast<double>(parts.significand), parts.exponent) == magnitude;
}

/// The text forms read as a whole.
void parseWhole(std::string_view text) {
  parseIntegerForm(text);
  RealConversion real = parseRealNum(text);
  check(real.failPosition >= 0 && real.failPosition <= static_cast<int>(text.size()) + 1);
  check(real.failPosition == 0 || real.value.value == 0);
  check(isRealNumValue(real.value));
}

/// The reading rules over the text as a file and as the console: every read ends.
void readAll(std::string_view bytes, bool console) {
  int fd = memfd_create("text", 0);
  if (fd < 0) return;
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return;
  }
  TextReader reader;
  reader.file = FileHandle(fd);
  reader.console = console;
  for (size_t step = 0; step < bytes.size() + 8 && reader.pendingCode == 0; ++step) {
    switch (step % 4) {
      case 0:
        check(readBoundedText(reader, 14).size() <= 14);
        break;
      case 1:
        readLongInt(reader);
        break;
      case 2:
        check(isRealNumValue(readRealNum(reader)));
        break;
      default:
        skipToNextLine(reader);
    }
  }
}

/// A RealNum from 7 bytes: exponent, 39 fraction bits and the sign, then the decimals.
void fixedFormRoundTrip(const uint8_t* data) {
  uint64_t fraction = 0;
  for (int i = 5; i >= 1; --i) fraction = (fraction << 8) | data[i];
  bool negative = (fraction >> 39) & 1;
  fraction &= (uint64_t{1} << 39) - 1;
  RealNum x{};
  if (data[0] != 0) {
    double magnitude = std::ldexp(1.0 + std::ldexp(static_cast<double>(fraction), -39), data[0] - 129);
    x = RealNum{negative ? -magnitude : magnitude};
  }
  int decimals = data[6] % 12;
  std::string text = fixedForm(x, decimals);
  for (char c : text) check(c == '-' || c == '.' || (c >= '0' && c <= '9'));
  RealConversion back = parseRealForm(text);
  check(back.failPosition == 0);
  // At most 11 significant digits, rounded at the last decimal place.
  double allowed = 0.5 * std::pow(10.0, -decimals) + std::fabs(x.value) * 1e-10;
  check(std::fabs(back.value.value - x.value) <= allowed * (1 + 1e-9));
  std::string formatted = formatRealNum(x, data[6] % 16, decimals, 10);
  check(formatted.size() <= 10 || formatted.size() == text.substr(0, 10).size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    parseWhole(text);
    readAll(text, false);
    readAll(text, true);
    if (size >= 7) fixedFormRoundTrip(data);
  } catch (const leemap::testing::RunEnded&) {
    // Text forms never end the run by themselves.
    std::abort();
  }
  return 0;
}
