/*
 * Writes and reads Idrisi documentation text, and writes the environment file that goes with it.
 * Both directions rely on position: an item is known by its line number and its value starts after
 * a label of fixed width, so the label's words are not checked on reading. documentationText and
 * parseDocumentation must therefore keep the same order of lines, 21 fixed ones and then one for
 * each category. The remaining functions translate folder and raster names between this system's
 * form and the program's.
 */
#include "common/idrisi_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "files/host_files.h"

namespace leemap::tools {
namespace {

constexpr std::string_view LineEnd = "\r\n";
constexpr auto DocTextBytes = static_cast<std::size_t>(DocTextLength);

// Small negative values round to negative zero, which would print as "-0"; -0.4 is written as "0".
std::string wholeNumber(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", std::round(value) == 0 ? 0.0 : std::round(value));
  return text;
}

std::string optionalReal(const std::optional<double>& value, std::string_view missing) {
  return value ? sevenDecimals(*value) : std::string(missing);
}

/// The lines of a text, each without its line end (CR LF, or LF alone).
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  // A line end at the close of the text adds no empty last line: "a\r\nb\n" gives "a" and "b".
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// A line no longer than the label has an empty value, as when an editor has stripped the blanks at
// its end.
std::string_view valueOf(std::string_view line) {
  constexpr auto labelWidth = static_cast<std::size_t>(doc_label::Width);
  return line.size() > labelWidth ? line.substr(labelWidth) : std::string_view{};
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The whole token must be a number, so "12 m" is refused while " 1e3 " gives 1000. The copy is
// needed because strtod wants a terminated string; the infinities and NaN that it accepts are
// refused here.
std::optional<double> number(std::string_view text) {
  std::string token(trimmed(text));
  if (token.empty()) return std::nullopt;
  char* end = nullptr;
  double value = std::strtod(token.c_str(), &end);
  if (end != token.c_str() + token.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::string sevenDecimals(double value) {
  // Anything smaller than half of the last decimal prints as zero anyway; clearing it first drops
  // the sign, so -0.00000003 becomes "0.0000000".
  if (std::fabs(value) < 0.5e-7) value = 0;
  char text[64];
  std::snprintf(text, sizeof text, "%.7f", value);
  return text;
}

std::string documentationText(const Documentation& doc) {
  std::vector<std::string> lines = {
      std::string(doc_label::Title) + doc.title,
      std::string(doc_label::DataType) + doc.dataType,
      std::string(doc_label::FileType) + doc.fileType,
      std::string(doc_label::Columns) + std::to_string(doc.columns),
      std::string(doc_label::Rows) + std::to_string(doc.rows),
      std::string(doc_label::RefSystem) + doc.refSystem,
      std::string(doc_label::RefUnits) + doc.refUnits,
      std::string(doc_label::UnitDist) + sevenDecimals(doc.unitDist),
      std::string(doc_label::MinX) + sevenDecimals(doc.minX),
      std::string(doc_label::MaxX) + sevenDecimals(doc.maxX),
      std::string(doc_label::MinY) + sevenDecimals(doc.minY),
      std::string(doc_label::MaxY) + sevenDecimals(doc.maxY),
      std::string(doc_label::PosnError) + optionalReal(doc.posnError, UnknownWord),
      std::string(doc_label::Resolution) + optionalReal(doc.resolution, UnknownWord),
      std::string(doc_label::MinValue) + wholeNumber(doc.minValue),
      std::string(doc_label::MaxValue) + wholeNumber(doc.maxValue),
      std::string(doc_label::ValueUnits) + (doc.valueUnits.empty() ? std::string(UnspecifiedWord) : doc.valueUnits),
      std::string(doc_label::ValueError) + optionalReal(doc.valueError, UnknownWord),
      std::string(doc_label::FlagValue) + (doc.flagValue ? wholeNumber(*doc.flagValue) : std::string(NoneWord)),
      std::string(doc_label::FlagDefn) + (doc.flagDefn.empty() ? std::string(NoneWord) : doc.flagDefn),
      std::string(doc_label::LegendCats) + std::to_string(doc.categories.size()),
  };
  for (std::size_t index = 0; index < doc.categories.size(); ++index) {
    lines.push_back(categoryLabel(static_cast<int>(index)) + doc.categories[index]);
  }
  std::string text;
  for (const std::string& line : lines) text += line + std::string(LineEnd);
  return text;
}

std::optional<Documentation> parseDocumentation(std::string_view text, std::string& problem) {
  std::vector<std::string_view> lines = splitLines(text);
  // Past this check every fixed line can be indexed without a further test; only the category
  // lines need one.
  if (lines.size() < 21) {
    problem = "it has " + std::to_string(lines.size()) + " lines, fewer than the 21 of a documentation file";
    return std::nullopt;
  }
  // Text is cut to the length the format allows, but its blanks are kept, unlike those of the type
  // words.
  auto text66 = [&](int line) { return std::string(valueOf(lines[line - 1]).substr(0, DocTextBytes)); };
  // Lines are numbered from 1, as in the message. When several numbers of one group are bad, the
  // reason names the last of them, because the whole group is read before it is checked.
  auto real = [&](int line, std::string_view what) -> std::optional<double> {
    std::optional<double> value = number(valueOf(lines[line - 1]));
    if (!value) problem = "line " + std::to_string(line) + " (" + std::string(what) + ") is not a number";
    return value;
  };
  // Words such as "unknown" or "none" are not numbers and simply leave the item unset, with no
  // reason given.
  auto optional = [&](int line) { return number(valueOf(lines[line - 1])); };

  Documentation doc;
  doc.title = text66(1);
  doc.dataType = std::string(trimmed(valueOf(lines[1])));
  doc.fileType = std::string(trimmed(valueOf(lines[2])));
  std::optional<double> columns = real(4, "columns"), rows = real(5, "rows");
  if (!columns || !rows) return std::nullopt;
  // The range is checked on the doubles, before the conversion to int, which is undefined for
  // values that do not fit.
  if (*columns != std::floor(*columns) || *rows != std::floor(*rows) || *columns < 1 || *rows < 1 ||
      *columns > 1e6 || *rows > 1e6) {
    problem = "its columns and rows are not whole numbers from 1 to 1000000";
    return std::nullopt;
  }
  doc.columns = static_cast<int>(*columns);
  doc.rows = static_cast<int>(*rows);
  doc.refSystem = text66(6);
  doc.refUnits = text66(7).substr(0, static_cast<std::size_t>(RefUnitsLength));
  std::optional<double> unitDist = real(8, "unit dist."), minX = real(9, "min. X"), maxX = real(10, "max. X"),
                        minY = real(11, "min. Y"), maxY = real(12, "max. Y");
  if (!unitDist || !minX || !maxX || !minY || !maxY) return std::nullopt;
  doc.unitDist = *unitDist;
  doc.minX = *minX;
  doc.maxX = *maxX;
  doc.minY = *minY;
  doc.maxY = *maxY;
  doc.posnError = optional(13);
  doc.resolution = optional(14);
  std::optional<double> minValue = real(15, "min. value"), maxValue = real(16, "max. value");
  if (!minValue || !maxValue) return std::nullopt;
  doc.minValue = *minValue;
  doc.maxValue = *maxValue;
  doc.valueUnits = text66(17);
  doc.valueError = optional(18);
  doc.flagValue = optional(19);
  doc.flagDefn = text66(20);
  std::optional<double> cats = optional(21);
  // A missing, zero or negative count means no categories. A large one is limited before the
  // conversion, for the same reason as the columns and rows.
  int count = cats && *cats > 0 ? static_cast<int>(std::fmin(*cats, MaxLegendCats)) : 0;
  for (int index = 0; index < count && 21 + index < static_cast<int>(lines.size()); ++index) {
    doc.categories.push_back(text66(22 + index));
  }
  return doc;
}

std::string environmentText(std::string_view dataFolder) {
  auto line = [](std::string_view label, std::string_view value) {
    std::string text(label);
    // Fills the label with blanks up to the column where values start; a label longer than that
    // would be cut.
    text.resize(EnvLabelWidth, ' ');
    return text + std::string(value) + std::string(LineEnd);
  };
  std::string rule(EnvLabelWidth, '-');
  return "Environment file written by leemap-import" + std::string(LineEnd) +  // 1
         rule + std::string(LineEnd) +                                       // 2
         line("Drive (no = current drive)", "no") +                          // 3
         line("Data folder (none = current folder)", dataFolder) +               // 4
         line("Image file extension", ImageExtension) +                      // 5
         line("Documentation file extension", DocExtension) +                // 6
         line("Vector file extension", ".vec") +                             // 7
         line("Vector documentation file extension", ".dvc") +               // 8
         line("Values file extension", ".val") +                             // 9
         line("Palette file extension", ".smp") +                            // 10
         line("Colour monitor", "yes") +                                     // 11
         rule + std::string(LineEnd) +                                       // 12
         "(lines 12 to 14 are not read)" + std::string(LineEnd) +            // 13
         rule + std::string(LineEnd) +                                       // 14
         line("Printer port", "lpt1") +                                      // 15
         line("Plotter port", "com1") +                                      // 16
         line("Digitizer port", "com2");                                     // 17
}

std::optional<std::string> environmentFolder(std::string_view hostFolder) {
  if (!hostFolder.starts_with('/')) return std::nullopt;
  std::string host(hostFolder);
  // With the closing slash added, "/home/me" and "/home/me/" give the same folder.
  if (!host.ends_with('/')) host += '/';
  std::string folder = host;
  for (char& c : folder) {
    // These characters would break the folder's line or end the text early, so they are refused
    // rather than replaced.
    if (c == '\r' || c == '\n' || c == '\x1a' || c == '\0') return std::nullopt;
    if (c == '/') c = '\\';
  }
  // Converting back shows whether the name survived. A "\" already in the host name can no longer
  // be told from a converted "/", so the result differs from the original. The length includes the
  // closing separator.
  if (folder.size() > static_cast<std::size_t>(DataFolderLength) || hostPath(folder) != host) return std::nullopt;
  return folder;
}

std::optional<std::string> nameWithoutExtension(std::string_view name, std::string_view extension) {
  // The comparison is exact in case, so "dem.IMG" does not end in ".img". A name that is nothing
  // but the extension is refused, since no raster name would be left.
  if (extension.empty() || name.size() <= extension.size() || !name.ends_with(extension)) return std::nullopt;
  name.remove_suffix(extension.size());
  if (name.ends_with('/')) return std::nullopt;  // ".img" alone is a name, not an extension
  return std::string(name);
}

}  // namespace leemap::tools
