/*
 * Reads a raster's documentation file line by line into a record and derives the cell size from
 * it. Labels are passed over unexamined, so the order of the calls alone decides which item a line
 * is taken for. A data type other than integer or a file type other than binary ends the reading
 * with a refusal message. A failed operation leaves its code pending on the text reader, and the
 * line helper keeps the first one with its operation, so many lines can be read before the failure
 * is tested.
 */
#include "idrisi/doc_reader.h"

#include <algorithm>

#include "files/text_file.h"
#include "numeric/number_forms.h"

namespace leemap {
namespace {

// The match is exact, case included: "byte" gives 2, while "Byte" gives UnknownTypeCode.
int16_t codeOfWord(std::string_view word, auto const& words) {
  auto known = std::find(words.begin(), words.end(), word);
  return known == words.end() ? UnknownTypeCode : static_cast<int16_t>(known - words.begin());
}

/// The lines of the documentation file, each read as its label and then its value. The first
/// failure stays with its operation, and every read after it gives nothing.
class DocLines {
 public:
  explicit DocLines(TextReader& file) : file_(file) {}

  std::string text(int maxLength) {
    skipLabel();
    std::string value = readBoundedText(file_, maxLength);
    test(Operation::ReadFile);
    nextLine();
    return value;
  }

  int32_t longInt() {
    skipLabel();
    int32_t value = readLongInt(file_);
    test(Operation::ReadNumber);
    nextLine();
    return value;
  }

  RealNum real() {
    skipLabel();
    RealNum value = readRealNum(file_);
    test(Operation::ReadNumber);
    nextLine();
    return value;
  }

  // Reads the line as text, so a word such as "unknown" gives no value, where real() would leave
  // code 106 pending.
  std::optional<RealNum> optionalReal() { return readOptionalReal(text(DocTextLength)); }

  std::optional<Failure> failure;

 private:
  // Tested apart from the value, so that a failure within the label counts as ReadFile even on a
  // number line.
  void skipLabel() {
    readBoundedText(file_, doc_label::Width);
    test(Operation::ReadFile);
  }
  void nextLine() {
    skipToNextLine(file_);
    test(Operation::ReadFile);
  }
  void test(Operation operation) {
    if (file_.pendingCode != 0 && !failure) failure = Failure{file_.pendingCode, operation};
  }

  TextReader& file_;
};

DocReading unsupported(std::string_view word, std::string_view what) {
  return {{"Error : The " + std::string(word) + " " + std::string(what) + " is not supported by this module"},
          std::nullopt};
}

DocReading failed(std::optional<Failure> failure) { return {{}, failure}; }

}  // namespace

std::optional<RealNum> readOptionalReal(std::string_view text) {
  std::string compact(text);
  std::erase(compact, ' ');
  RealConversion conversion = parseRealNum(compact);
  if (conversion.failPosition != 0) return std::nullopt;
  return conversion.value;
}

DocReading readDocumentation(const GisEnvironment& environment, std::string_view inputName, RasterDoc& doc) {
  TextReader file;
  openTextForReading(file, rasterPath(environment.drive, environment.folder, inputName, environment.docExt));
  if (file.pendingCode != 0) return failed(Failure{file.pendingCode, Operation::OpenFile});
  DocLines lines(file);

  doc.title = lines.text(DocTextLength);
  std::string dataTypeWord = lines.text(DocWordLength);
  // Tested before the word is looked up: a failed read gives an empty word, which would otherwise
  // be refused as an unsupported type.
  if (lines.failure) return failed(lines.failure);
  doc.dataType = codeOfWord(dataTypeWord, DataTypeWords);
  if (doc.dataType != IntegerDataType) return unsupported(dataTypeWord, "data type");
  std::string fileTypeWord = lines.text(DocWordLength);
  if (lines.failure) return failed(lines.failure);
  doc.fileType = codeOfWord(fileTypeWord, FileTypeWords);
  if (doc.fileType != BinaryFileType) return unsupported(fileTypeWord, "file type");

  doc.columns = lines.longInt();
  doc.rows = lines.longInt();
  doc.refSystem = lines.text(DocTextLength);
  doc.refUnits = lines.text(RefUnitsLength);
  doc.unitDist = lines.real();
  doc.minX = lines.real();
  doc.maxX = lines.real();
  doc.minY = lines.real();
  doc.maxY = lines.real();
  if (lines.failure) return failed(lines.failure);
  // With minX 0, maxX 3000 and 100 columns, a cell is 30 reference units wide.
  doc.cellWidth = (doc.maxX - doc.minX) / realFromLongInt(doc.columns);
  doc.cellHeight = (doc.maxY - doc.minY) / realFromLongInt(doc.rows);

  doc.posnError = lines.optionalReal();
  doc.resolution = lines.optionalReal();
  doc.minValue = lines.real();
  doc.maxValue = lines.real();
  doc.valueUnits = lines.text(DocTextLength);
  doc.valueError = lines.optionalReal();
  doc.flagValue = lines.optionalReal();
  doc.flagDefn = lines.text(DocTextLength);

  // The count is read in 32 bits and kept in 16, as the legend has always been counted.
  doc.legendCats = static_cast<int16_t>(static_cast<uint16_t>(lines.longInt()));
  // A count of 300 becomes 255, the size of categoryNames, and the lines beyond stay unread; a
  // negative count reads no names.
  if (doc.legendCats > MaxLegendCats) doc.legendCats = MaxLegendCats;
  for (int index = 0; index < doc.legendCats; ++index) {
    doc.categoryNames[static_cast<size_t>(index)] = lines.text(DocTextLength);
  }

  if (lines.failure) return failed(lines.failure);
  // Closed explicitly so that a failed close is reported; on the earlier returns the file handle
  // closes the descriptor.
  closeText(file);
  if (file.pendingCode != 0) return failed(Failure{file.pendingCode, Operation::CloseFile});
  return {};
}

}  // namespace leemap
