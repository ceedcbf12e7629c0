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

/// Opens one of the run's input files for reading only. The open never waits (a named pipe
/// without a writer would hold it forever), and anything but a regular file, once links are
/// followed, is refused with code 5: a pipe or a device has no end, or an end unrelated to the
/// raster. An empty path or a path holding NUL is no file.
OpenedFile openInputFile(std::string_view programPath);

/// Opens an existing file for reading and writing; a folder is refused with code 5.
OpenedFile openExistingFile(std::string_view programPath);

/// Creates a file for writing, replacing any file of that name.
OpenedFile createFile(std::string_view programPath);

/// Opens a file for writing, creating it where it does not exist; what it holds stays until it is
/// truncated.
OpenedFile openForWriting(std::string_view programPath);

/// Where the file is a regular file, takes an exclusive lock on it without waiting, held by
/// `holder`, a second descriptor of the same opening, for as long as that stays open: the file may
/// then be closed and opened again without a moment unlocked. Gives code 5 when another opening
/// holds the lock. A file that is not regular (a device), or one on a file system that cannot
/// lock, gives 0 and no holder.
int lockForWriting(const FileHandle& file, FileHandle& holder);

/// Cuts a regular file to length 0; a device is left as it is.
int truncateRegularFile(const FileHandle& file);

/// Removes the path's name where it names a regular file other than `keep`; a link, a folder, a
/// device and a missing name stay as they are, and so does a name that cannot be removed.
void removeRegularFile(std::string_view programPath, const FileHandle& keep);

/// Gives an empty regular file `length` zero bytes that the file system sets aside on disk,
/// without writing them: the file then reads as if they had been written, and writes within them
/// find their room. True where that is done; false where the file is no regular file, the file
/// system cannot set bytes aside, or there is no room or a size limit: the file is then empty, as
/// it was.
bool setAsideZeroBytes(const FileHandle& file, off_t length);

/// Sets aside room on disk for an empty regular file to grow to `length` bytes, the file staying
/// empty: the writes that lengthen it find their room. True where that is done; false where it
/// cannot be, and no room is then held.
bool setAsideRoom(const FileHandle& file, off_t length);

/// Gives back the room of a regular file that lies beyond its end.
void giveBackRoomBeyondEnd(const FileHandle& file);

/// The length of an open file in bytes.
off_t fileLength(const FileHandle& file);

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
