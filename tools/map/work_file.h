#pragma once
// A work file of a run beside its output, written and read at offsets, removed when it goes away.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace leemap::tools {

class WorkFile {
 public:
  /// Creates the file, which must not exist (nor be a link); nothing and why where it cannot.
  static std::optional<WorkFile> create(const std::string& path, std::string& problem);
  WorkFile(WorkFile&& other) noexcept;
  WorkFile& operator=(WorkFile&&) = delete;
  ~WorkFile();

  /// Writes or reads `count` bytes at `offset`, all of them; false and why where they do not go.
  bool write(const uint8_t* bytes, std::size_t count, off_t offset, std::string& problem);
  bool read(uint8_t* bytes, std::size_t count, off_t offset, std::string& problem);

 private:
  WorkFile() = default;

  template <typename Step>
  bool transfer(std::size_t count, std::string& problem, const char* what, Step step);

  std::string path_;
  int fd_ = -1;
};

}  // namespace leemap::tools
