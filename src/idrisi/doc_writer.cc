/*
 * Turns the record of the input raster into that of the output and writes it as a documentation
 * file. The record is changed in place first, because the data type set there decides how the
 * minimum, maximum and flag values are printed. The lines then go out in the order in which the
 * documentation reader takes them, since that reader goes by position and not by label. Write
 * failures stay pending on the text writer, and the first one is kept and returned once the lines
 * are done.
 */
#include "idrisi/doc_writer.h"

#include "files/text_file.h"
#include "numeric/number_forms.h"
#include "raster/raster_grid.h"

namespace leemap {
namespace {

constexpr int RealWidth = 9;
constexpr int RealDecimals = 7;
constexpr int TitleNumberLength = 10;

/// The lines of the documentation file, each a label and its value. The first failure stays with
/// its operation, and every write after it does nothing.
class DocWriter {
 public:
  explicit DocWriter(TextWriter& file) : file_(file) {}

  // The pieces of a line need no test of their own: after a failure the later writes do nothing,
  // and endOfLine finds the code still pending.
  void line(std::string_view label, std::string_view value) {
    writeText(file_, label);
    writeText(file_, value);
    endOfLine();
  }
  void longIntLine(std::string_view label, int32_t value) {
    writeText(file_, label);
    writeLongInt(file_, value);
    endOfLine();
  }
  void realLine(std::string_view label, RealNum value) { numberLine(label, value, RealWidth, RealDecimals); }
  /// An optional real item, or the word that stands for none.
  void optionalRealLine(std::string_view label, const std::optional<RealNum>& value, std::string_view none) {
    if (value) {
      realLine(label, *value);
    } else {
      line(label, none);
    }
  }
  /// A cell value: with 7 decimals for real data, otherwise a rounded whole number.
  void valueLine(std::string_view label, RealNum value, int16_t dataType) {
    if (dataType == RealDataType) {
      realLine(label, value);
    } else {
      // Width 0 and no decimals: a maximum of 2 in byte data is written as a whole number, not
      // with seven decimals.
      numberLine(label, value, 0, 0);
    }
  }

  std::optional<Failure> failure;

 private:
  void numberLine(std::string_view label, RealNum value, int width, int decimals) {
    writeText(file_, label);
    writeRealNum(file_, value, width, decimals);
    endOfLine();
  }
  void endOfLine() {
    endLine(file_);
    if (file_.pendingCode != 0 && !failure) failure = Failure{file_.pendingCode, Operation::WriteFile};
  }
  TextWriter& file_;
};

// Code 2 among the data type words gives "byte"; a code outside the list, such as UnknownTypeCode,
// gives an empty text.
std::string_view wordOfCode(int16_t code, auto const& words) {
  return code >= 0 && static_cast<size_t>(code) < words.size() ? words[static_cast<size_t>(code)] : "";
}

}  // namespace

void describeOutput(RealNum windDirection, RealNum inflectionAngle, RasterDoc& doc) {
  std::string direction = formatRealNum(windDirection, 5, 1, TitleNumberLength);
  std::string angle = formatRealNum(inflectionAngle, 4, 1, TitleNumberLength);
  doc.title = "Wind direction " + direction + "   Inflection " + angle;
  // The fixed words take 29 of the 66 characters, which leaves 37 for the two numbers.
  if (doc.title.size() > DocTextLength) doc.title.resize(DocTextLength);
  doc.dataType = ByteDataType;
  doc.fileType = BinaryFileType;
  doc.minValue = RealNum{0};
  doc.maxValue = realFromLongInt(Exposed);
  // The classes count from 0, so a maximum of 2 gives 3 categories. Names of the input's legend
  // beyond these stay in the array but are not written.
  doc.legendCats = static_cast<int16_t>(roundToLongInt(doc.maxValue) + 1);
  doc.categoryNames[0] = "";
  doc.categoryNames[Protected] = std::string(ClassNames[Protected]);
  doc.categoryNames[Exposed] = std::string(ClassNames[Exposed]);
}

std::optional<Failure> writeDocumentation(const GisEnvironment& environment, std::string_view name,
                                          const RasterDoc& doc) {
  TextWriter file;
  createTextForWriting(file, rasterPath(environment.drive, environment.folder, name, environment.docExt));
  if (file.pendingCode != 0) return Failure{file.pendingCode, Operation::CreateFile};
  DocWriter out(file);
  namespace label = doc_label;

  out.line(label::Title, doc.title);
  out.line(label::DataType, wordOfCode(doc.dataType, DataTypeWords));
  out.line(label::FileType, wordOfCode(doc.fileType, FileTypeWords));
  out.longIntLine(label::Columns, doc.columns);
  out.longIntLine(label::Rows, doc.rows);
  out.line(label::RefSystem, doc.refSystem);
  out.line(label::RefUnits, doc.refUnits);
  out.realLine(label::UnitDist, doc.unitDist);
  out.realLine(label::MinX, doc.minX);
  out.realLine(label::MaxX, doc.maxX);
  out.realLine(label::MinY, doc.minY);
  out.realLine(label::MaxY, doc.maxY);
  // The reader turns this word back into no value, so a missing item stays missing when the file
  // is read again.
  out.optionalRealLine(label::PosnError, doc.posnError, UnknownWord);
  out.optionalRealLine(label::Resolution, doc.resolution, UnknownWord);
  out.valueLine(label::MinValue, doc.minValue, doc.dataType);
  out.valueLine(label::MaxValue, doc.maxValue, doc.dataType);
  out.line(label::ValueUnits, doc.valueUnits.empty() ? UnspecifiedWord : doc.valueUnits);
  out.optionalRealLine(label::ValueError, doc.valueError, UnknownWord);
  // Kept apart from optionalRealLine because the flag is printed like a cell value, by data type,
  // and its missing word is "none".
  if (doc.flagValue) {
    out.valueLine(label::FlagValue, *doc.flagValue, doc.dataType);
  } else {
    out.line(label::FlagValue, NoneWord);
  }
  out.line(label::FlagDefn, doc.flagDefn.empty() ? NoneWord : doc.flagDefn);
  out.longIntLine(label::LegendCats, doc.legendCats);
  // The second bound keeps the index within categoryNames even for a record whose count was not
  // capped by the reader.
  for (int index = 0; index < doc.legendCats && index < MaxLegendCats; ++index) {
    out.line(categoryLabel(index), doc.categoryNames[static_cast<size_t>(index)]);
  }

  if (out.failure) return out.failure;
  // Closing also flushes the buffered text, so a write that fails only at this point is given as a
  // CloseFile failure.
  closeText(file);
  if (file.pendingCode != 0) return Failure{file.pendingCode, Operation::CloseFile};
  return std::nullopt;
}

// The caller's record describes the output afterwards, even when the writing fails, so anything
// needed from the input's title, types, value range or legend must be taken before this call.
std::optional<Failure> documentOutput(RealNum windDirection, RealNum inflectionAngle, const GisEnvironment& environment,
                                      std::string_view outputName, RasterDoc& doc) {
  describeOutput(windDirection, inflectionAngle, doc);
  return writeDocumentation(environment, outputName, doc);
}

}  // namespace leemap
