/*
 * Gives a test a folder of its own on disk, and builds or shows the bytes of the files in it. The
 * constructor fixes the path onto which the other methods join their names, and the destructor
 * deletes what is there. The free functions work on bytes in memory alone and need no folder.
 */
#include "support/temp_folder.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace leemap::testing {

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "leemap-test-XXXXXX").string();
  // mkdtemp replaces the six X in the buffer itself, so the text must be writable and names the
  // folder only after the call.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // Folders made read-only by a test must become writable again to be removed.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

void TempFolder::write(std::string_view name, std::string_view bytes) const {
  std::filesystem::path target = path_ / name;
  std::filesystem::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + target.string());
}

std::string TempFolder::read(std::string_view name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + std::string(name));
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool TempFolder::exists(std::string_view name) const { return std::filesystem::exists(path_ / name); }

std::string crlf(std::string_view text) {
  std::string result;
  for (char c : text) {
    // A line end that already has its CR would get a second one, so the text must come with bare
    // LF.
    if (c == '\n') result.push_back('\r');
    result.push_back(c);
  }
  return result;
}

std::string cellBytes(const std::vector<int16_t>& cells) {
  std::string bytes;
  for (int16_t cell : cells) {
    // Going through the unsigned pattern keeps the sign out of the shift: -2 is 0xFFFE and gives
    // the bytes FE FF.
    auto pattern = static_cast<uint16_t>(cell);
    bytes.push_back(static_cast<char>(pattern & 0xFF));
    bytes.push_back(static_cast<char>(pattern >> 8));
  }
  return bytes;
}

std::string visible(std::string_view bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c == '\n') {
      text += "<LF>\n";
    } else if (c >= 32 && c < 127) {
      text.push_back(static_cast<char>(c));
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "<%02X>", c);
      text += code;
    }
  }
  return text;
}

}  // namespace leemap::testing
