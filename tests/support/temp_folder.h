#pragma once
// A fresh folder for one test, removed with everything in it when the test ends.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace leemap::testing {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(std::string_view name) const { return (path_ / name).string(); }

  void write(std::string_view name, std::string_view bytes) const;
  std::string read(std::string_view name) const;
  bool exists(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

/// The text with every LF turned into CR LF: the line ends of the files the program reads.
std::string crlf(std::string_view text);

/// The bytes of signed 16-bit cells, low byte first.
std::string cellBytes(const std::vector<int16_t>& cells);

/// The bytes of a file as readable text: printable characters as they stand, others as <NN>.
std::string visible(std::string_view bytes);

}  // namespace leemap::testing
