#pragma once
// Files of the host system opened by the program's paths, with every failure given as one of the
// program's error codes.
//
// A program path has the form of the environment file: an optional drive prefix (two characters,
// the second ":") and "\" between folders. On this host the prefix is dropped and every "\"
// becomes "/"; nothing else changes.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace leemap {

std::string hostPath(std::string_view programPath);

/// An open file descriptor that is closed, without any further writing, when it goes away.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  int fd() const { return fd_; }
  bool isOpen() const { return fd_ >= 0; }
  int release();

 private:
  int fd_ = -1;
};

struct OpenedFile {
  FileHandle file;
  int code = 0;  // 0, or the code of the failed open
};

enum class Access { ReadOnly, ReadWrite };

/// Opens an existing file; a folder, an empty path or a path holding NUL is no file.
OpenedFile openExistingFile(std::string_view programPath, Access access);

/// Creates a file for writing, replacing any file of that name.
OpenedFile createFile(std::string_view programPath);

/// Reads up to `size` bytes, fewer only at the end of the file; gives the code of a failure.
int readFully(int fd, void* buffer, size_t size, size_t& bytesRead);

/// Reads `size` bytes at `offset`; fewer bytes than asked is code 100.
int readExactlyAt(int fd, void* buffer, size_t size, off_t offset);

/// Writes every byte; a write that stores fewer bytes than it was given is code 101.
int writeFully(int fd, const void* buffer, size_t size);

/// Writes every byte at `offset`, with the codes of writeFully.
int writeFullyAt(int fd, const void* buffer, size_t size, off_t offset);

/// Closes the file, giving the code of a failed close (101 for a file that was written).
int closeFile(FileHandle& file, bool written);

/// True when both paths name the same existing file.
bool sameExistingFile(std::string_view programPathA, std::string_view programPathB);

}  // namespace leemap
