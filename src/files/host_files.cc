/*
 * Opens, locks, sizes, reads, writes and closes host files, turning failed system calls into the
 * program's codes. The open functions share openHostFile, which translates the path, opens the
 * descriptor and refuses folders; the descriptor then travels in a move-only FileHandle that
 * closes it. Reads and writes take a bare descriptor and loop until the request is met, the input
 * ends or a call fails. A caller that needs the result of closing has to use closeFile, because
 * the destructor discards it.
 */
#include "files/host_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "numeric/error_codes.h"

namespace leemap {
namespace {

// A NUL inside the path would end the C string early, and the system would act on a shorter name
// than the one given.
bool namesNoFile(std::string_view programPath) {
  return programPath.empty() || programPath.find('\0') != std::string_view::npos;
}

bool folderExists(const std::string& path) {
  size_t slash = path.rfind('/');
  // "a/b.txt" gives "a", "/b.txt" gives "/" and "b.txt" gives ".".
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat info {};
  return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int codeOfOpenFailure(int error, const std::string& path) {
  switch (error) {
    case ENOENT:
      // ENOENT covers both a missing file and a missing folder on the way to it, so the folder is
      // looked up to tell them apart.
      return folderExists(path) ? FileNotFound : FolderNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return FolderNotFound;
    case EMFILE:
    case ENFILE:
      return TooManyOpenFiles;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return DiskFull;
    default:  // EACCES, EPERM, EROFS, EISDIR, ETXTBSY and the rest: the file may not be used so
      return AccessDenied;
  }
}

OpenedFile openHostFile(std::string_view programPath, int flags) {
  if (namesNoFile(programPath)) return {FileHandle{}, FileNotFound};
  std::string path = hostPath(programPath);
  int fd;
  do {
    // The mode matters only when O_CREAT makes a new file, and the umask then narrows it.
    fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {FileHandle{}, codeOfOpenFailure(errno, path)};
  FileHandle file(fd);
  struct stat info {};
  if (fstat(fd, &info) != 0) return {FileHandle{}, AccessDenied};
  // A folder can be opened with O_RDONLY, so success alone does not rule one out; `file` closes
  // the descriptor on this return.
  if (S_ISDIR(info.st_mode)) return {FileHandle{}, AccessDenied};
  return {std::move(file), 0};
}

bool isRegularFile(const FileHandle& file) {
  struct stat info {};
  return fstat(file.fd(), &info) == 0 && S_ISREG(info.st_mode);
}

/// Writes every byte, at `offset` or, for a negative offset, at the current position. A full
/// disk, a file-size limit and every other refused or short write alike are code 101.
int writeAll(int fd, const void* buffer, size_t size, off_t offset) {
  const auto* bytes = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < size) {
    // A short write goes on from `done`: if 4 of 10 bytes were stored at offset 100, the next call
    // gets 6 bytes at 104.
    ssize_t put = offset < 0 ? ::write(fd, bytes + done, size - done)
                             : ::pwrite(fd, bytes + done, size - done, offset + static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;
    // A result of 0 counts as failure too, or the loop might never end.
    if (put <= 0) return DiskFull;
    done += static_cast<size_t>(put);
  }
  return 0;
}

}  // namespace

std::string hostPath(std::string_view programPath) {
  // Only the second character is tested. "C:\data\a.txt" becomes "/data/a.txt", and "C:a.txt"
  // becomes the relative "a.txt".
  if (programPath.size() >= 2 && programPath[1] == ':') programPath.remove_prefix(2);
  std::string path(programPath);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its stale number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

int FileHandle::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

OpenedFile openInputFile(std::string_view programPath) {
  // O_NOCTTY keeps a terminal named by the path from becoming the controlling terminal before the
  // type check refuses it.
  OpenedFile opened = openHostFile(programPath, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (opened.code != 0) return opened;
  int fd = opened.file.fd();
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return {FileHandle{}, AccessDenied};
  // Reads of a regular file never wait anyway; the flag is cleared so that they are plain reads.
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return {FileHandle{}, AccessDenied};
  return opened;
}

OpenedFile openExistingFile(std::string_view programPath) { return openHostFile(programPath, O_RDWR); }

OpenedFile createFile(std::string_view programPath) {
  // O_TRUNC empties an existing file during the open itself, before a lock could be taken on it.
  return openHostFile(programPath, O_WRONLY | O_CREAT | O_TRUNC);
}

// Without O_TRUNC the old content survives the open, so a caller can take the lock first and cut
// the file afterwards.
OpenedFile openForWriting(std::string_view programPath) { return openHostFile(programPath, O_WRONLY | O_CREAT); }

int lockForWriting(const FileHandle& file, FileHandle& holder) {
  if (!isRegularFile(file)) return 0;
  int locked;
  do {
    locked = flock(file.fd(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) return errno == EWOULDBLOCK ? AccessDenied : 0;  // else the file system cannot lock
  // A flock lock belongs to the opening, which a duplicated descriptor shares, so closing `file`
  // alone does not release it.
  int copy = fcntl(file.fd(), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return TooManyOpenFiles;
  holder = FileHandle(copy);
  return 0;
}

int truncateRegularFile(const FileHandle& file) {
  if (!isRegularFile(file)) return 0;
  int cut;
  do {
    cut = ftruncate(file.fd(), 0);
  } while (cut != 0 && errno == EINTR);
  return cut == 0 ? 0 : AccessDenied;
}

namespace {

/// Sets aside `length` bytes from the start of an empty regular file, lengthening it to them or
/// not; where that fails, whatever a full disk has let it set aside is given back.
bool setAside(const FileHandle& file, off_t length, bool lengthens) {
  if (!isRegularFile(file)) return false;
  int done;
  do {
    // Mode 0 raises the file length to `length`; FALLOC_FL_KEEP_SIZE reserves the blocks and
    // leaves the length as it was.
    done = fallocate(file.fd(), lengthens ? 0 : FALLOC_FL_KEEP_SIZE, 0, length);
  } while (done != 0 && errno == EINTR);
  if (done == 0) return true;
  // Cutting to 0 restores the earlier state only because the file was empty on entry; any content
  // would be lost here.
  truncateRegularFile(file);
  return false;
}

}  // namespace

bool setAsideZeroBytes(const FileHandle& file, off_t length) { return setAside(file, length, true); }

bool setAsideRoom(const FileHandle& file, off_t length) { return setAside(file, length, false); }

void giveBackRoomBeyondEnd(const FileHandle& file) {
  // Cutting a file to the length it has gives back the room beyond its end.
  struct stat info {};
  if (fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  // Only an interrupted call is repeated; any other failure ends the loop unreported.
  while (ftruncate(file.fd(), info.st_size) != 0 && errno == EINTR) {
  }
}

void removeRegularFile(std::string_view programPath, const FileHandle& keep) {
  if (namesNoFile(programPath)) return;
  std::string path = hostPath(programPath);
  struct stat named {}, kept {};
  // lstat looks at the link itself, where stat would report the file behind it.
  if (lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return;
  // Device and inode together identify a file, so `keep` is recognised even through another
  // spelling of its path or a hard link.
  if (keep.isOpen() && fstat(keep.fd(), &kept) == 0 && named.st_dev == kept.st_dev && named.st_ino == kept.st_ino) {
    return;
  }
  ::unlink(path.c_str());
}

off_t fileLength(const FileHandle& file) {
  struct stat info {};
  // A result of 0 means either an empty file or a failed fstat.
  return fstat(file.fd(), &info) == 0 ? info.st_size : 0;
}

int readFully(int fd, void* buffer, size_t size, size_t& bytesRead) {
  bytesRead = 0;
  auto* bytes = static_cast<char*>(buffer);
  while (bytesRead < size) {
    ssize_t got = ::read(fd, bytes + bytesRead, size - bytesRead);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno == EISDIR ? AccessDenied : ReadPastEnd;
    }
    // The end of the file is no failure: the code is 0, and only `bytesRead` shows that fewer
    // bytes came.
    if (got == 0) break;
    bytesRead += static_cast<size_t>(got);
  }
  return 0;
}

int readExactlyAt(int fd, void* buffer, size_t size, off_t offset) {
  auto* bytes = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < size) {
    ssize_t got = ::pread(fd, bytes + done, size - done, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return ReadPastEnd;
    done += static_cast<size_t>(got);
  }
  return 0;
}

// The offset -1 selects writing at the current position, which advances; writeFullyAt leaves the
// position alone.
int writeFully(int fd, const void* buffer, size_t size) { return writeAll(fd, buffer, size, -1); }

int writeFullyAt(int fd, const void* buffer, size_t size, off_t offset) { return writeAll(fd, buffer, size, offset); }

int closeFile(FileHandle& file, bool written) {
  // The handle gives up the descriptor before the close, so its destructor cannot close the same
  // number again.
  int fd = file.release();
  if (fd < 0) return 0;
  if (::close(fd) != 0 && errno != EINTR) return written ? DiskFull : ReadPastEnd;
  return 0;
}

bool sameExistingFile(std::string_view programPathA, std::string_view programPathB) {
  if (namesNoFile(programPathA) || namesNoFile(programPathB)) return false;
  struct stat a {}, b {};
  // stat follows links, so a link and its target count as the same file; if either lookup fails
  // the answer is false.
  return stat(hostPath(programPathA).c_str(), &a) == 0 && stat(hostPath(programPathB).c_str(), &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace leemap
