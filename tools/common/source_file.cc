#include "common/source_file.h"

#include <sys/stat.h>

namespace leemap::tools {

std::optional<std::string> unreadableSource(const std::string& path) {
  if (path.starts_with("/vsi")) return std::nullopt;
  struct stat info {};
  // stat follows links: a link to a FIFO is a FIFO.
  if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) return std::nullopt;
  std::string kind = S_ISFIFO(info.st_mode)                             ? "a FIFO, "
                     : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? "a device, "
                     : S_ISSOCK(info.st_mode)                           ? "a socket, "
                                                                        : "";
  return "cannot read " + path + ": it is " + kind + "not a regular file";
}

}  // namespace leemap::tools
