/*
 * Splits an output path at its last "/" and accepts it only if the part behind, the raster name,
 * passes checks of its length and characters; the folder is taken as it stands.
 */
#include "import/raster_name.h"

#include "common/idrisi_text.h"

namespace leemap::tools {

std::optional<RasterTarget> rasterTarget(std::string_view path, std::string& problem) {
  RasterTarget target;
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The slash stays with the folder, since the paths are built by plain joining: out/dem gives
  // "out/" and "dem".
  if (slash != std::string_view::npos) target.folder = std::string(path.substr(0, slash + 1));
  if (name.empty() || name == "." || name == "..") {
    problem = "the output name is missing: give a name such as dem or out/dem";
    return std::nullopt;
  }
  if (name.size() > static_cast<std::size_t>(RasterNameLength)) {
    problem = "the name \"" + std::string(name) + "\" has " + std::to_string(name.size()) +
              " characters: leemap takes names of at most " + std::to_string(RasterNameLength);
    return std::nullopt;
  }
  for (char c : name) {
    // Where char is signed, the bytes of a UTF-8 letter are negative and would fail the blank test
    // below; as unsigned values they pass.
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == ':') {
      problem = "the name \"" + std::string(name) + "\" holds a '" + std::string(1, c) +
                "', which leemap reads as part of a path";
      return std::nullopt;
    }
    if (byte <= ' ' || byte == 127) {
      problem = "the name \"" + std::string(name) + "\" holds a blank or a control character";
      return std::nullopt;
    }
  }
  target.name = std::string(name);
  return target;
}

}  // namespace leemap::tools
