#include "common/source_file.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

namespace leemap::tools {
namespace {

/// What a file of this mode is when it is no regular file or folder; nothing when it is one.
std::optional<std::string> unreadableKind(mode_t mode) {
  if (S_ISREG(mode) || S_ISDIR(mode)) return std::nullopt;
  if (S_ISFIFO(mode)) return "a FIFO, ";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, ";
  if (S_ISSOCK(mode)) return "a socket, ";
  return "";
}

/// Whether `name` may be one of GDAL's side files of the raster named `source` in the same folder:
/// the source's name up to its last dot, then a dot or an underscore (dem.tif.aux.xml, dem.prj,
/// dem_rpc.txt).
bool sideFileName(const std::string& name, const std::string& source) {
  std::size_t dot = source.rfind('.');
  std::string stem = dot == std::string::npos || dot == 0 ? source : source.substr(0, dot);
  return name != source && name.size() > stem.size() && name.starts_with(stem) &&
         (name[stem.size()] == '.' || name[stem.size()] == '_');
}

}  // namespace

std::optional<std::string> unreadableSource(const std::string& path) {
  if (path.starts_with("/vsi")) return std::nullopt;
  struct stat info {};
  // stat follows links: a link to a FIFO is a FIFO.
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  if (std::optional<std::string> kind = unreadableKind(info.st_mode)) {
    return "cannot read " + path + ": it is " + *kind + "not a regular file";
  }
  std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::unique_ptr<DIR, int (*)(DIR*)> entries(::opendir(folder.c_str()), ::closedir);
  if (!entries) return std::nullopt;  // GDAL finds no side files there either
  while (const dirent* entry = ::readdir(entries.get())) {
    std::string other = entry->d_name;
    if (!sideFileName(other, name)) continue;
    std::string otherPath = slash == std::string::npos ? other : folder + other;
    if (::stat(otherPath.c_str(), &info) != 0) continue;
    if (std::optional<std::string> kind = unreadableKind(info.st_mode)) {
      return "cannot read " + path + ": " + otherPath + " beside it, which GDAL may read as one of its files, is " +
             *kind + "not a regular file";
    }
  }
  return std::nullopt;
}

}  // namespace leemap::tools
