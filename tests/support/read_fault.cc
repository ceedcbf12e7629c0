// A read fault for the end-to-end tests, loaded into a run of the program ahead of the C library:
// one sector of one file cannot be read, as on a damaged disk. A read that starts before the
// sector delivers the bytes up to it, one that starts within it fails with an I/O error, and
// every other byte reads as usual. The file is named by the last part of its path in
// LEEMAP_READ_FAULT_FILE, the first byte of the sector by LEEMAP_READ_FAULT_AT.

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

/// The byte of `fd` at which reads fail, or -1 where its file is not the faulty one.
off_t faultOf(int fd) {
  const char* name = std::getenv("LEEMAP_READ_FAULT_FILE");
  const char* at = std::getenv("LEEMAP_READ_FAULT_AT");
  if (name == nullptr || at == nullptr) return -1;
  char link[64];
  char path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return -1;
  path[length] = '\0';
  const char* slash = std::strrchr(path, '/');
  return std::strcmp(slash != nullptr ? slash + 1 : path, name) == 0 ? static_cast<off_t>(std::atoll(at)) : -1;
}

constexpr off_t SectorBytes = 512;

/// How many of `count` bytes from `offset` (the file position where it is negative) may be read:
/// up to the bad sector, none within it, all beyond it.
ssize_t allowed(int fd, off_t offset, size_t count) {
  off_t fault = faultOf(fd);
  if (fault < 0) return static_cast<ssize_t>(count);
  if (offset < 0) offset = lseek(fd, 0, SEEK_CUR);
  if (offset + static_cast<off_t>(count) <= fault || offset >= fault + SectorBytes) return static_cast<ssize_t>(count);
  return offset < fault ? static_cast<ssize_t>(fault - offset) : -1;
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
  static auto real = next<ssize_t (*)(int, void*, size_t)>("read");
  ssize_t may = allowed(fd, -1, count);
  if (may < 0) {
    errno = EIO;
    return -1;
  }
  return real(fd, buffer, static_cast<size_t>(may));
}

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  static auto real = next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  ssize_t may = allowed(fd, offset, count);
  if (may < 0) {
    errno = EIO;
    return -1;
  }
  return real(fd, buffer, static_cast<size_t>(may), offset);
}

extern "C" ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
  return pread(fd, buffer, count, offset);
}
