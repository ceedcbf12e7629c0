/*
 * Holds one exclusively created file for reads and writes at given offsets, and unlinks it when
 * its owner is destroyed. A descriptor of 0 or more marks the owner; a failed create or a move
 * leaves -1 behind. Both directions run through transfer, which repeats pread or pwrite until the
 * whole count has moved.
 */
#include "map/work_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace leemap::tools {

std::optional<WorkFile> WorkFile::create(const std::string& path, std::string& problem) {
  WorkFile file;
  file.fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (file.fd_ < 0) {
    problem = "cannot create the work file " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  file.path_ = path;
  return file;
}

WorkFile::WorkFile(WorkFile&& other) noexcept : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

WorkFile::~WorkFile() {
  // Nothing to remove: the create failed, or the file has moved to another object.
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(path_.c_str());
}

bool WorkFile::write(const uint8_t* bytes, std::size_t count, off_t offset, std::string& problem) {
  return transfer(count, problem, "write", [&](std::size_t done) {
    return ::pwrite(fd_, bytes + done, count - done, offset + static_cast<off_t>(done));
  });
}

bool WorkFile::read(uint8_t* bytes, std::size_t count, off_t offset, std::string& problem) {
  return transfer(count, problem, "read", [&](std::size_t done) {
    return ::pread(fd_, bytes + done, count - done, offset + static_cast<off_t>(done));
  });
}

template <typename Step>
bool WorkFile::transfer(std::size_t count, std::string& problem, const char* what, Step step) {
  // A call may move only part: after 4096 of 10000 bytes, the next asks for 5904, 4096 further on.
  for (std::size_t done = 0; done < count;) {
    ssize_t moved = step(done);
    if (moved < 0 && errno == EINTR) continue;
    if (moved <= 0) {
      problem = std::string("cannot ") + what + " the work file " + path_ + ": " +
                (moved < 0 ? std::strerror(errno) : "it ends too early");
      return false;
    }
    done += static_cast<std::size_t>(moved);
  }
  return true;
}

}  // namespace leemap::tools
