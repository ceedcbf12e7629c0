// Setting bytes aside for the output image: where the file system does it, the file reads as if
// zero bytes had been written; where it cannot, the file is left empty for them to be written.

#include "files/host_files.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace leemap {
namespace {

using testing::TempFolder;

FileHandle openForTest(const std::string& path) { return FileHandle(open(path.c_str(), O_RDWR | O_CREAT, 0644)); }

/// Whether the file system of the folder can set bytes aside at all: where it cannot, the program
/// writes its zero bytes instead, and these tests have nothing to show.
bool folderCanSetBytesAside(const TempFolder& folder) {
  FileHandle probe = openForTest(folder.file("probe"));
  return fallocate(probe.fd(), 0, 0, 4096) == 0 || errno != EOPNOTSUPP;
}

/// The bytes of disk that the file holds.
off_t roomOf(const FileHandle& file) {
  struct stat info {};
  fstat(file.fd(), &info);
  return static_cast<off_t>(info.st_blocks) * 512;
}

TEST(SettingBytesAside, TheFileReadsAsZeroBytesAndTakesWritesWithinThem) {
  TempFolder folder;
  if (!folderCanSetBytesAside(folder)) GTEST_SKIP() << "the file system cannot set bytes aside";
  FileHandle file = openForTest(folder.file("out.img"));
  ASSERT_TRUE(setAsideZeroBytes(file, 70000));
  EXPECT_EQ(fileLength(file), 70000);
  ASSERT_EQ(writeFullyAt(file.fd(), "\x01\x02", 2, 69998), 0);
  EXPECT_EQ(folder.read("out.img"), std::string(69998, '\0') + "\x01\x02");
}

TEST(SettingBytesAside, RoomSetAsideKeepsTheFileEmptyAndWhatItDoesNotFillIsGivenBack) {
  TempFolder folder;
  if (!folderCanSetBytesAside(folder)) GTEST_SKIP() << "the file system cannot set bytes aside";
  FileHandle file = openForTest(folder.file("out.img"));
  ASSERT_TRUE(setAsideRoom(file, 1 << 20));
  EXPECT_EQ(fileLength(file), 0);
  EXPECT_GE(roomOf(file), 1 << 20);
  ASSERT_EQ(writeFully(file.fd(), "classes", 7), 0);
  giveBackRoomBeyondEnd(file);
  EXPECT_EQ(folder.read("out.img"), "classes");
  EXPECT_LT(roomOf(file), 1 << 16);
}

TEST(SettingBytesAside, WhereItCannotBeDoneTheFileIsLeftEmpty) {
  // A size limit below the bytes: the child ignores the limit's signal, as the program does, and
  // reports the outcome in its exit status.
  TempFolder folder;
  std::string path = folder.file("out.img");
  pid_t child = fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{40000, 40000};
    setrlimit(RLIMIT_FSIZE, &limit);
    FileHandle file = openForTest(path);
    bool setAside = setAsideZeroBytes(file, 70000);
    _exit(setAside ? 1 : fileLength(file) == 0 ? 0 : 2);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: bytes set aside beyond the limit; 2: the file is not empty";

  FileHandle device(open("/dev/null", O_WRONLY));
  EXPECT_FALSE(setAsideZeroBytes(device, 70000)) << "a device has no bytes to set aside";
}

}  // namespace
}  // namespace leemap
