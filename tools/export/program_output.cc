/*
 * Opens and reads the pair of files that make up a leemap raster, and interprets two texts of its
 * documentation. open checks the documentation first, then the size of the image against it, and
 * leaves the image at its first byte; readRow then takes one row after another. windOfTitle and
 * coordinateSystemOf work on text alone and return nothing for a form they do not know, which
 * leaves the decision to the caller.
 */
#include "export/program_output.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "numeric/number_forms.h"

namespace leemap::tools {
namespace {

/// No documentation file comes near this; a larger file is no documentation.
constexpr std::size_t LargestDocumentation = 1 << 20;

std::string lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

/// The number in the real form behind `word` and its blanks, up to the next blank.
std::optional<RealNum> numberAfter(std::string_view title, std::string_view word) {
  // The search is case-sensitive and takes the first occurrence. In "Wind direction 200.0
  // Inflection  6.0" the text behind "Inflection" loses its two blanks and "6.0" is parsed.
  std::size_t at = title.find(word);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = title.substr(at + word.size());
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  RealConversion number = parseRealForm(rest.substr(0, rest.find(' ')));
  if (rest.empty() || number.failPosition != 0) return std::nullopt;
  return number.value;
}

bool isRegularFile(const std::string& path, std::string& problem) {
  // stat follows links, so a link to a regular file passes, while a directory or a pipe, on which
  // opening could block, is turned down here.
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    problem = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    problem = "cannot read " + path + ": not a regular file";
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<ProgramOutput> ProgramOutput::open(std::string_view name, std::string& problem, ToolStatus& status) {
  std::string base(name);
  if (base.ends_with(".img") || base.ends_with(".doc")) base.resize(base.size() - 4);
  std::unique_ptr<ProgramOutput> output(new ProgramOutput());
  output->docPath_ = base + ".doc";
  output->imagePath_ = base + ".img";
  // Set in advance for the failures below; refusal and success put their own status in its place.
  status = SourceUnreadable;

  if (!isRegularFile(output->docPath_, problem)) return nullptr;
  std::ifstream in(output->docPath_, std::ios::binary);
  // One byte more than the limit, so that a file of exactly 1048576 bytes passes and a longer one
  // is noticed without reading it whole.
  std::string text(LargestDocumentation + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) {
    problem = "cannot read " + output->docPath_;
    return nullptr;
  }
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > LargestDocumentation) {
    problem = output->docPath_ + " is too large for a documentation file";
    return nullptr;
  }
  std::optional<Documentation> doc = parseDocumentation(text, problem);
  if (!doc) {
    problem = output->docPath_ + ": " + problem;
    return nullptr;
  }
  output->doc_ = *doc;
  if (doc->dataType != "byte" || doc->fileType != "binary") {
    problem = output->docPath_ + " describes " + doc->dataType + " cells in " + doc->fileType +
              " form; leemap-export writes the byte rasters in binary form that leemap makes";
    status = SourceRefused;
    return nullptr;
  }

  if (!isRegularFile(output->imagePath_, problem)) return nullptr;
  struct stat image {};
  ::stat(output->imagePath_.c_str(), &image);
  // Widened before the multiplication, so that a large grid does not overflow a narrower type.
  // 1000 columns and 800 rows need 800000 bytes; a longer image is accepted.
  auto needed = static_cast<long long>(doc->columns) * doc->rows;
  if (static_cast<long long>(image.st_size) < needed) {
    problem = output->imagePath_ + " holds " + std::to_string(image.st_size) + " bytes, fewer than the " +
              std::to_string(needed) + " of its " + std::to_string(doc->columns) + " columns and " +
              std::to_string(doc->rows) + " rows";
    return nullptr;
  }
  output->image_ = std::fopen(output->imagePath_.c_str(), "rb");
  if (output->image_ == nullptr) {
    problem = "cannot read " + output->imagePath_ + ": " + std::strerror(errno);
    return nullptr;
  }
  status = Written;
  return output;
}

ProgramOutput::~ProgramOutput() {
  if (image_ != nullptr) std::fclose(image_);
}

bool ProgramOutput::readRow(uint8_t* cells, std::string& problem) {
  auto columns = static_cast<std::size_t>(doc_.columns);
  // Reads on from where the last call stopped. At an early end of the file there is no system
  // error to report, so the message is the path alone.
  if (std::fread(cells, 1, columns, image_) != columns) {
    problem = "cannot read " + imagePath_ + (std::ferror(image_) ? ": " + std::string(std::strerror(errno)) : "");
    return false;
  }
  return true;
}

std::optional<TitleWind> windOfTitle(std::string_view title) {
  std::optional<RealNum> direction = numberAfter(title, "Wind direction");
  std::optional<RealNum> angle = numberAfter(title, "Inflection");
  if (!direction || !angle) return std::nullopt;
  return TitleWind{*direction, *angle};
}

std::optional<std::string> coordinateSystemOf(std::string_view refSystem) {
  std::string name = lower(refSystem);
  if (name == "lat/long") return "EPSG:4326";
  if (name.size() < 6 || name.size() > 7 || !name.starts_with("utm-")) return std::nullopt;
  char hemisphere = name.back();
  // In "utm-33n" the zone is what lies between the four characters of the prefix and the
  // hemisphere letter, "33", which gives EPSG:32633.
  std::string zone = name.substr(4, name.size() - 5);
  if ((hemisphere != 'n' && hemisphere != 's') || zone.empty() || !std::isdigit(static_cast<unsigned char>(zone[0])) ||
      (zone.size() == 2 && !std::isdigit(static_cast<unsigned char>(zone[1])))) {
    return std::nullopt;
  }
  // The zone is known to be one or two digits by now, so std::stoi cannot throw.
  int number = std::stoi(zone);
  // A leading zero is not accepted: "utm-5n" gives EPSG:32605, "utm-05n" gives nothing.
  if (number < 1 || number > 60 || zone[0] == '0') return std::nullopt;
  return "EPSG:" + std::to_string((hemisphere == 'n' ? 32600 : 32700) + number);
}

}  // namespace leemap::tools
