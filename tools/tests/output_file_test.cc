// Outputs written in a folder of their own beside their targets: what stands at each name before
// and after, for outputs committed, abandoned, failed and broken off by signals in processes of
// their own; the lock of a name; the files of killed runs, removed by the next run.

#include "common/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "common/break_off.h"
#include "common/leftover_runs.h"
#include "support/tool_run.h"

namespace leemap::tools::testing {
namespace {

namespace fs = std::filesystem;

// Follows links, since stat does, so a link gives the mode of the file it leads to. A name that
// cannot be read gives 0, which matches none of the modes expected below, so a missing file fails
// its check.
mode_t permissionsOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 0777;
}

/// A set begun for `path` under its lock, after the checks a tool makes: what stands there must
/// be nothing, a regular file the user may write or a link.
std::optional<PendingFileSet> begin(const std::string& path, std::string& problem,
                                    std::vector<std::string>* notes = nullptr) {
  // Takes the notes when the caller passes no list of its own.
  std::vector<std::string> ignored;
  // The lock comes before the look at the target: looking first would leave a gap in which another
  // run could change what stands there. When a later step fails, the lock goes as this function
  // returns, and the tests of refused names expect no lock file afterwards.
  std::optional<OutputLock> lock = OutputLock::take(path, problem);
  if (!lock || !outputTarget(path, problem)) return std::nullopt;
  return PendingFileSet::create(std::move(*lock), notes != nullptr ? *notes : ignored, problem);
}

// The text is captured by value because the returned function runs after this call has ended, when
// the set hands it the descriptor to write to.
std::function<bool(int, std::string&)> bytes(std::string text) {
  return [text](int fd, std::string& problem) { return writeAll(fd, text, problem); };
}

/// Writes `text` as the one file of an output at `path` and commits it, replacing what stands
/// there; the reason of the first step that fails.
std::string writeOutput(const std::string& path, const std::string& text) {
  // A set that is not committed goes out of scope with the early return, so callers can compare
  // the folder right after a failure. An empty string stands for success, so a failing step has to
  // give a reason.
  std::string problem;
  std::vector<std::string> notes;
  std::optional<PendingFileSet> set = begin(path, problem);
  // The three values given to commit are whether existing files may be replaced, the option that a
  // refusal names as the way to allow it, and the input files that no output may replace.
  if (!set || !set->writeFile(set->outputName(), bytes(text), problem) ||
      !set->commit({true, "--overwrite", {}}, notes, problem)) {
    return problem;
  }
  return "";
}

/// Runs `body` in a process of its own (as the user nobody when the test runs as root) and
/// gives its exit status, or 128 + the signal that ended it.
int inChild(const std::function<int()>& body, bool asOtherUser = false) {
  // The child works on a copy of the test's memory, so a failed EXPECT in it would not reach the
  // parent; bodies report through their exit status instead. It leaves by _exit, which skips the
  // destructors of what the parent had made before the fork, such as a lock it holds. Objects
  // local to the body are still destroyed when the body returns, which is how a set is abandoned.
  pid_t pid = ::fork();
  if (pid == 0) {
    // The group has to change first, because a process that has given up root may no longer change
    // it. Status 125 is used by none of the bodies, so a failed switch of user cannot pass for a
    // result.
    if (asOtherUser && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(125);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // SIGTERM is 15, so a run ended by it gives 143. The bodies return small numbers, which keeps
  // their own results apart from signals.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Each case gets a fresh folder, and its whole content is compared afterwards, so a lock file or
// temporary folder left behind fails the case just as a wrong target does. Links are judged as
// entries of their own: the commit puts a new file in place of the link and does not follow it.
TEST(OutputFile, ACommittedOutputReplacesTheEntryAtItsNameAndNothingElse) {
  struct Case {
    std::string name;
    std::function<void(const TempFolder&)> prepare;
    std::map<std::string, std::string> after;  // the whole folder afterwards
  };
  const std::vector<Case> cases = {
      {"nothing there", [](const TempFolder&) {}, {{"out.png", "new"}}},
      {"an existing file is replaced whole", [](const TempFolder& f) { f.write("out.png", "an older and longer picture"); },
       {{"out.png", "new"}}},
      {"a link to a file in another folder: the link is replaced, the file it names kept",
       [](const TempFolder& f) {
         f.write("pictures/real.png", "someone else's");
         // A relative link is resolved from the folder that holds it, here the test's folder, not
         // from the working directory of the process.
         fs::create_symlink("pictures/real.png", f.path() / "out.png");
       },
       {{"out.png", "new"}, {"pictures", "folder"}, {"pictures/real.png", "someone else's"}}},
      {"a link to a file by its absolute path",
       [](const TempFolder& f) {
         f.write("decoy", "someone else's");
         fs::create_symlink(f.path() / "decoy", f.path() / "out.png");
       },
       {{"out.png", "new"}, {"decoy", "someone else's"}}},
      {"a link that names no file: replaced, and nothing made where it pointed",
       [](const TempFolder& f) {
         fs::create_directory(f.path() / "pictures");
         fs::create_symlink("pictures/new.png", f.path() / "out.png");
       },
       {{"out.png", "new"}, {"pictures", "folder"}}},
      {"a chain of links: the first replaced, the others and the file kept",
       [](const TempFolder& f) {
         f.write("a/b/real.png", "old");
         // This link stands in a, so b/real.png means a/b/real.png. In the snapshot a link that is
         // kept appears as an arrow and the text it holds, which shows that it was neither
         // followed nor rewritten.
         fs::create_symlink("b/real.png", f.path() / "a/step.png");
         fs::create_symlink("a/step.png", f.path() / "out.png");
       },
       {{"out.png", "new"}, {"a", "folder"}, {"a/step.png", "-> b/real.png"}, {"a/b", "folder"}, {"a/b/real.png", "old"}}},
      {"a loop of links", [](const TempFolder& f) {
         // Opening either name would fail with too many levels of links. The output succeeds
         // because the entry itself is replaced without being resolved.
         fs::create_symlink("b.png", f.path() / "out.png");
         fs::create_symlink("out.png", f.path() / "b.png");
       },
       {{"out.png", "new"}, {"b.png", "-> out.png"}}},
      {"a link to a folder: the folder kept as it is",
       [](const TempFolder& f) {
         f.write("pictures/kept.png", "kept");
         fs::create_directory_symlink("pictures", f.path() / "out.png");
       },
       {{"out.png", "new"}, {"pictures", "folder"}, {"pictures/kept.png", "kept"}}},
      {"a link to a device", [](const TempFolder& f) { fs::create_symlink("/dev/full", f.path() / "out.png"); },
       {{"out.png", "new"}}},
      {"a hard link: the other name keeps the old bytes",
       [](const TempFolder& f) {
         // Both names share one inode, so writing into the existing file would change other.png as
         // well. That name keeps its bytes only if the output is a new file renamed over out.png.
         f.write("other.png", "old");
         fs::create_hard_link(f.path() / "other.png", f.path() / "out.png");
       },
       {{"out.png", "new"}, {"other.png", "old"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    c.prepare(folder);
    EXPECT_EQ(writeOutput(folder.file("out.png"), "new"), "");
    EXPECT_EQ(folderSnapshot(folder.path()), c.after) << snapshotChanges(c.after, folderSnapshot(folder.path()));
  }
}

// A replaced regular file passes its mode on to the new one. A new name, or one where a link
// stood, gets the ordinary mode for new files.
TEST(OutputFile, PermissionsOfTheReplacedFileOrOfANewFile) {
  TempFolder folder;
  folder.write("kept.txt", "old");
  fs::permissions(folder.path() / "kept.txt", fs::perms(0640));
  folder.write("decoy.txt", "old");
  fs::permissions(folder.path() / "decoy.txt", fs::perms(0600));
  fs::create_symlink("decoy.txt", folder.path() / "link.txt");
  // With a umask of 027, a mode of 0666 loses the group's write bit and all bits for others, which
  // leaves 0640. The umask belongs to the whole process, so the checks up to its restoring are
  // EXPECTs: an ASSERT that failed would return early and leave it changed for later tests.
  mode_t mask = ::umask(027);
  EXPECT_EQ(writeOutput(folder.file("kept.txt"), "new"), "");
  EXPECT_EQ(writeOutput(folder.file("fresh.txt"), "new"), "");
  EXPECT_EQ(writeOutput(folder.file("link.txt"), "new"), "");
  ::umask(mask);
  EXPECT_EQ(permissionsOf(folder.file("kept.txt")), 0640u);
  EXPECT_EQ(permissionsOf(folder.file("fresh.txt")), 0640u) << "0666 within the umask";
  // The decoy has 0600, so a mode copied through the link would show here as 0600 instead of 0640.
  EXPECT_EQ(permissionsOf(folder.file("link.txt")), 0640u) << "a link's file lends it nothing";
  EXPECT_EQ(permissionsOf(folder.file("decoy.txt")), 0600u);
}

// For each refusal three things must hold: the reason says what is wrong, it names the path as the
// caller gave it, and the folder is unchanged, with no lock file or temporary folder left in it.
TEST(OutputFile, NamesWhereNoOutputMayStandAreRefusedAndLeftAlone) {
  struct Case {
    std::string name;
    std::function<void(const TempFolder&)> prepare;
    std::string path;  // within the folder, or absolute
    std::string problemHas;
  };
  const std::vector<Case> cases = {
      {"a folder", [](const TempFolder& f) { fs::create_directory(f.path() / "out.png"); }, "out.png",
       "it is a folder, not a regular file"},
      {"a FIFO", [](const TempFolder& f) { ASSERT_EQ(::mkfifo(f.file("out.png").c_str(), 0644), 0); }, "out.png",
       "it is a FIFO"},
      {"a device, refused before anything is made beside it", [](const TempFolder&) {}, "/dev/null", "it is a device"},
      {"a path that ends in a folder separator", [](const TempFolder&) {}, "out/", "it names a folder"},
      {"a folder that does not exist", [](const TempFolder&) {}, "nowhere/out.png", "cannot create a file in"},
      {"a part of the path that is a file", [](const TempFolder& f) { f.write("plain", "x"); }, "plain/out.png",
       "Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    c.prepare(folder);
    auto before = folderSnapshot(folder.path());
    // Absolute paths such as /dev/null are used as they are, the others are placed in the case's
    // folder.
    std::string path = c.path.starts_with('/') ? c.path : folder.file(c.path);
    std::string problem = writeOutput(path, "new");
    EXPECT_NE(problem.find(c.problemHas), std::string::npos) << problem;
    EXPECT_NE(problem.find(path), std::string::npos) << "the reason names the path: " << problem;
    EXPECT_EQ(folderSnapshot(folder.path()), before) << snapshotChanges(before, folderSnapshot(folder.path()));
  }
  // A lock file takes its name from the output, so null would have this one. The status is read
  // without following links, so even a link that leads nowhere would count as something left
  // there.
  EXPECT_FALSE(fs::exists(fs::symlink_status("/dev/.leemap-null.lock")));
  EXPECT_EQ(writeOutput("", "new"), "the output name is empty");
}

TEST(OutputFile, AFileTheUserMayNotWriteIsRefused) {
  TempFolder folder;
  folder.write("precious.png", "keep");
  fs::permissions(folder.path() / "precious.png", fs::perms(0444));
  // The folder is open to all, so a rename over the file would succeed for the other user: rename
  // asks for rights on the folder, not on the file replaced. The refusal must therefore come from
  // a check of the file's own mode. The body runs as another user because mode bits do not hold
  // root back.
  fs::permissions(folder.path(), fs::perms(0777));
  auto before = folderSnapshot(folder.path());
  int status = inChild(
      [&] {
        std::string problem = writeOutput(folder.file("precious.png"), "new");
        return problem.find("Permission denied") != std::string::npos ? 0 : 1;
      },
      true);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(folderSnapshot(folder.path()), before) << snapshotChanges(before, folderSnapshot(folder.path()));
}

// Each body runs in a child on a folder that holds keep.png, and gives 0 or dies by a signal. The
// parent then compares the whole folder, so temporary files and the lock must be gone too,
// whichever way the run ended.
TEST(OutputFile, OutputsThatDoNotCompleteLeaveTheTargetAsItWas) {
  struct Case {
    std::string name;
    std::function<int(const std::string& path)> body;  // in a process of its own: 0 when as expected
    int status;
    std::string kept = "old picture";  // what the target holds afterwards
  };
  // Makes a body that begins a set, writes part of a picture without committing it and then calls
  // the given step. Status 2 means the preparation failed. If the step returns, the set is
  // destroyed uncommitted as the body ends.
  auto pendingThen = [](std::function<void(PendingFileSet&)> then) {
    return [then](const std::string& path) {
      std::string problem;
      std::optional<PendingFileSet> set = begin(path, problem);
      if (!set || !set->writeFile(set->outputName(), bytes("half a pict"), problem)) return 2;
      then(*set);
      return 0;
    };
  };
  const std::vector<Case> cases = {
      {"abandoned", pendingThen([](PendingFileSet&) {}), 0},
      {"discarded", pendingThen([](PendingFileSet& s) { s.discard(); }), 0},
      {"its file removed by another before the commit",
       pendingThen([](PendingFileSet& s) {
         ::unlink(s.temporaryPath().c_str());
         // The step returns nothing, so a commit that succeeds, or fails for another reason, is
         // reported by abort, which gives 134 (128 + 6) where 0 is expected.
         std::string problem;
         std::vector<std::string> notes;
         if (s.commit({true, "--overwrite", {}}, notes, problem) || problem.find("its new file is gone") == std::string::npos) {
           std::abort();
         }
       }),
       0},
      {"a full disk",
       [](const std::string& path) {
         // By default SIGXFSZ ends a process that writes past its file size limit. Ignored, it
         // lets the write fail with an error instead, as a write to a full disk does.
         std::signal(SIGXFSZ, SIG_IGN);
         // The 14 bytes of the text cannot fit in a limit of 4. The limit holds for the child
         // alone, so the parent and the other cases are untouched.
         rlimit limit{4, 4};
         ::setrlimit(RLIMIT_FSIZE, &limit);
         std::string problem;
         std::optional<PendingFileSet> set = begin(path, problem);
         if (!set) return 2;
         // The reason must name the target the user asked for, not the temporary file in which the
         // write failed.
         return !set->writeFile(set->outputName(), bytes("half a picture"), problem) &&
                        problem == "cannot write " + path + ": File too large"
                    ? 0
                    : 3;
       },
       0},
      {"SIGINT", pendingThen([](PendingFileSet&) { std::raise(SIGINT); }), 128 + SIGINT},
      {"SIGTERM", pendingThen([](PendingFileSet&) { std::raise(SIGTERM); }), 128 + SIGTERM},
      {"SIGHUP", pendingThen([](PendingFileSet&) { std::raise(SIGHUP); }), 128 + SIGHUP},
      {"SIGPIPE, as from a closed standard error", pendingThen([](PendingFileSet&) { std::raise(SIGPIPE); }),
       128 + SIGPIPE},
      {"SIGTERM ignored by the tool: the output goes on and completes",
       [](const std::string& path) {
         // Ignored before the set is begun, as a tool started under nohup finds SIGHUP ignored.
         // The signal raised later must then have no effect: the run goes on to its commit and
         // gives 0.
         std::signal(SIGTERM, SIG_IGN);
         std::string problem;
         std::vector<std::string> notes;
         std::optional<PendingFileSet> set = begin(path, problem);
         if (!set) return 2;
         std::raise(SIGTERM);
         return set->writeFile(set->outputName(), bytes("new picture"), problem) &&
                        set->commit({true, "--overwrite", {}}, notes, problem)
                    ? 0
                    : 3;
       },
       0, "new picture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.write("keep.png", "old picture");
    auto before = folderSnapshot(folder.path());
    EXPECT_EQ(inChild([&] { return c.body(folder.file("keep.png")); }), c.status);
    // The target's content is the one difference a case may ask for. Everything else in the folder
    // must be as before the run.
    before["keep.png"] = c.kept;
    auto after = folderSnapshot(folder.path());
    EXPECT_EQ(after, before) << snapshotChanges(before, after);
  }
}

TEST(OutputFile, ABreakOffThatComesToAnotherThreadWhileTheFilesMoveWaitsForTheirLastRename) {
  // A signal sent to the process goes to any thread that does not hold it back: it ends the run
  // only once the holding thread lets go, the files then all in place or all removed.
  TempFolder folder;
  // The pipe brings out what the child saw while the signal was held, as its memory is gone when
  // it ends.
  folder.write("keep.png", "old picture");
  int held[2];
  ASSERT_EQ(::pipe(held), 0);
  int status = inChild([&] {
    std::string problem;
    std::optional<PendingFileSet> set = begin(folder.file("keep.png"), problem);
    if (!set || !set->writeFile(set->outputName(), bytes("new picture"), problem)) return 2;
    {
      // From here to the end of the block a break-off must not end the run. The new file is
      // complete but not committed, so the folder shows afterwards whether the removal took place.
      BreakOffsHeld hold;
      // A thread starts with the signal mask of the one that creates it, so this one would hold
      // the signals back too. It unblocks them all to be the thread that the signal reaches.
      std::thread other([] {
        sigset_t all;
        sigfillset(&all);
        ::pthread_sigmask(SIG_UNBLOCK, &all, nullptr);  // as a worker that began before the hold
        ::pthread_kill(::pthread_self(), SIGTERM);
      });
      // The other thread must be able to finish although the run may not end yet. If the signal
      // kept it waiting for the hold, this join would wait for it in turn and neither would go on.
      other.join();
      // Still running, and the new file still there, after the signal came.
      char alive = fs::exists(set->temporaryPath()) ? 'y' : 'n';
      // Written inside the block, because the run ends as the hold is destroyed and nothing after
      // that is reached.
      if (::write(held[1], &alive, 1) != 1) return 3;
    }
    return 4;  // not reached: the run ends as the hold ends
  });
  ::close(held[1]);
  // The child has ended by now and its byte waits in the pipe. With the parent's own writing end
  // closed first, a child that wrote nothing gives an end of file here, so the read returns 0 and
  // does not block.
  char alive = 0;
  EXPECT_EQ(::read(held[0], &alive, 1), 1);
  ::close(held[0]);
  EXPECT_EQ(alive, 'y');
  EXPECT_EQ(status, 128 + SIGTERM);
  EXPECT_EQ(folderSnapshot(folder.path()), (std::map<std::string, std::string>{{"keep.png", "old picture"}}));
}

TEST(OutputFile, ABreakOffThatComesToAnotherThreadWhileTheFilesAreRemovedWaitsForTheRemoval) {
  // SIGTERM is being handled, and SIGHUP (or SIGPIPE at a write) reaches another thread meanwhile:
  // the run ends by the first signal once everything is removed, not by the second halfway.
  TempFolder folder;
  folder.write("keep.png", "old picture");
  int status = inChild([&] {
    std::string problem;
    std::optional<PendingFileSet> set = begin(folder.file("keep.png"), problem);
    if (!set) return 2;
    // Enough files that their removal takes a while.
    fs::path files = fs::path(set->temporaryPath()).parent_path();
    constexpr int Count = 20000;
    // Each stream is a temporary that closes its file at the end of the statement, so the
    // descriptors do not pile up.
    for (int n = 0; n < Count; ++n) std::ofstream(files / std::to_string(n)) << n;
    // Waits until the removal can be seen to have begun, then sends itself the second signal. It
    // uses the locals of the body by reference, which holds because the body never returns.
    std::thread other([&] {
      sigset_t all;
      sigfillset(&all);
      ::pthread_sigmask(SIG_UNBLOCK, &all, nullptr);
      // Removal may take the files in any order, so names spread over the whole range are looked
      // at. The step is 20000 / 64 = 312, which gives 65 names from 0 to 19968; one of them
      // missing means the removal is under way.
      auto removalBegun = [&] {
        for (int n = 0; n < Count; n += Count / 64) {
          if (!fs::exists(files / std::to_string(n))) return true;
        }
        return false;
      };
      // Loops without sleeping, so that the second signal comes while many files are still to be
      // removed.
      while (!removalBegun()) {
      }
      ::pthread_kill(::pthread_self(), SIGHUP);
    });
    other.detach();
    ::pthread_kill(::pthread_self(), SIGTERM);
    // pause returns whenever a handler has run and returned, so it stands in a loop that keeps the
    // body from going on.
    for (;;) ::pause();  // not reached: the run ends in the handler
  });
  // Were the second signal to end the run, the status would be 129 for SIGHUP instead of 143 for
  // SIGTERM, and some of the files would probably remain.
  EXPECT_EQ(status, 128 + SIGTERM);
  EXPECT_EQ(folderSnapshot(folder.path()), (std::map<std::string, std::string>{{"keep.png", "old picture"}}));
}

// Two files of one output go through a single set. In the first round the second writer fails, and
// neither target may change although the first file was complete; in the second round both are
// written and the commit replaces both.
TEST(OutputFile, OutputsThatBelongTogetherAreRenamedOnlyWhenAllAreComplete) {
  TempFolder folder;
  folder.write("dem.img", "old image");
  folder.write("dem.doc", "old documentation");
  auto before = folderSnapshot(folder.path());
  std::string problem;
  std::vector<std::string> notes;
  {
    // The set lives in a block of its own so that it and its lock are gone before the folder is
    // compared, and before the same name is begun again below. A lock still held would refuse that
    // second begin.
    std::optional<PendingFileSet> set = begin(folder.file("dem.img"), problem);
    ASSERT_TRUE(set) << problem;
    EXPECT_TRUE(set->writeFile("dem.img", bytes("new image"), problem)) << problem;
    // The writer gives the bare cause, and the set puts the path of the target in front of it.
    EXPECT_FALSE(set->writeFile("dem.doc", [](int, std::string& p) { p = "cut short"; return false; }, problem));
    EXPECT_EQ(problem, "cannot write " + folder.file("dem.doc") + ": cut short");
  }
  EXPECT_EQ(folderSnapshot(folder.path()), before) << snapshotChanges(before, folderSnapshot(folder.path()));

  std::optional<PendingFileSet> set = begin(folder.file("dem.img"), problem);
  ASSERT_TRUE(set) << problem;
  EXPECT_TRUE(set->writeFile("dem.img", bytes("new image"), problem) &&
              set->writeFile("dem.doc", bytes("new documentation"), problem) &&
              set->commit({true, "--force", {}}, notes, problem))
      << problem;
  EXPECT_EQ(folderSnapshot(folder.path()),
            (std::map<std::string, std::string>{{"dem.img", "new image"}, {"dem.doc", "new documentation"}}));
}

// An input is recognised as the same file, not by its name or its content: a hard link and a
// symbolic link to dem.img both count, while copy.img with equal bytes does not. The answer is the
// input's path as it was given, for use in a message.
TEST(OutputFile, TheInputStandingAtATarget) {
  TempFolder folder;
  folder.write("dem.img", "cells");
  folder.write("copy.img", "cells");
  fs::create_hard_link(folder.path() / "dem.img", folder.path() / "hard.png");
  fs::create_symlink("dem.img", folder.path() / "soft.png");
  fs::create_symlink("missing.img", folder.path() / "dangling.png");
  struct Case {
    std::string output;
    std::optional<std::string> input;
  };
  // The first input does not exist. It must match no output, not even the dangling link or the new
  // name, and must not stop the search before the second.
  const std::vector<std::string> inputs = {folder.file("missing.doc"), folder.file("dem.img")};
  for (const Case& c : std::initializer_list<Case>{{"hard.png", folder.file("dem.img")},
                                                   {"soft.png", folder.file("dem.img")},
                                                   {"dem.img", folder.file("dem.img")},
                                                   {"copy.img", std::nullopt},
                                                   {"dangling.png", std::nullopt},
                                                   {"new.png", std::nullopt}}) {
    SCOPED_TRACE(c.output);
    std::string problem;
    std::optional<OutputTarget> target = outputTarget(folder.file(c.output), problem);
    ASSERT_TRUE(target) << problem;
    EXPECT_EQ(inputAtTarget(*target, inputs), c.input);
  }
}

// ---------------------------------------------------------------------------------------------
// File sets: outputs whose writer names some of their files itself.

/// Writes what a GDAL driver would under a set's names: the output, a side file after its name,
/// a header in place of its extension, a work file.
void writeAsADriverWould(const PendingFileSet& set, const std::string& extension) {
  // Only the length of the extension is used, so the output's name must end in it, dot included.
  // With .bin, the last four characters of map.bin are cut and map.hdr results.
  const std::string& output = set.temporaryPath();
  std::ofstream(output) << "new image";
  std::ofstream(output + ".aux.xml") << "new side";
  std::ofstream(output.substr(0, output.size() - extension.size()) + ".hdr") << "new header";
  // Work files go where the set keeps what is not part of the output. A commit must not move this
  // one into place, so copy.tif is absent from the folders expected after a commit.
  std::ofstream(set.workPath("copy.tif")) << "work";
}

TEST(OutputFileSet, TheOutputAndTheFilesItsWriterAddsMoveIntoPlace) {
  TempFolder folder;
  folder.write("map.bin", "older image");
  fs::permissions(folder.path() / "map.bin", fs::perms(0640));
  std::string problem;
  std::vector<std::string> notes;
  std::optional<PendingFileSet> set = begin(folder.file("map.bin"), problem);
  ASSERT_TRUE(set) << problem;
  // The writer writes under the output's own name, in a folder of the set's beside it.
  EXPECT_EQ(fs::path(set->temporaryPath()).filename(), "map.bin");
  // Three steps up lead from the file to the folder new, to the run's own folder and to the folder
  // of the target. Lying within the target's folder keeps both on one file system, which a rename
  // needs.
  EXPECT_EQ(fs::path(set->temporaryPath()).parent_path().parent_path().parent_path(), folder.path());
  writeAsADriverWould(*set, ".bin");
  ASSERT_TRUE(set->commit({true, "--overwrite", {}}, notes, problem)) << problem;
  EXPECT_EQ(folderSnapshot(folder.path()), (std::map<std::string, std::string>{{"map.bin", "new image"},
                                                                               {"map.bin.aux.xml", "new side"},
                                                                               {"map.hdr", "new header"}}));
  // The replaced output's mode passes to the new one even when the writer created the file itself
  // under its temporary name.
  EXPECT_EQ(permissionsOf(folder.file("map.bin")), 0640u);
  // Replacing what the caller allowed to be replaced is not worth a note.
  EXPECT_EQ(notes, std::vector<std::string>{});
}

// Without leave to replace, what stands at a name stops the commit, except a regular side file
// named after the whole output when that output is gone: this can only be its leftover, so it is
// replaced with a note. With leave, files and links are replaced, but never an input, and a folder
// is refused either way.
TEST(OutputFileSet, WhatStandsAtEachSideFilesName) {
  // The output map.bin, and the side files map.bin.aux.xml (named after it) and map.hdr (named
  // after its stem, as another raster's header may be), against what stands at each name.
  struct Case {
    std::string name;
    std::function<void(const TempFolder&)> prepare;
    bool replace;
    std::string problem;          // "" when committed; {} stands for the folder
    std::vector<std::string> notes;
    std::map<std::string, std::string> after;  // of the entries prepared, when committed
  };
  auto file = [](std::string name, std::string text) {
    return [name, text](const TempFolder& f) { f.write(name, text); };
  };
  auto both = [](std::function<void(const TempFolder&)> a, std::function<void(const TempFolder&)> b) {
    return [a, b](const TempFolder& f) {
      a(f);
      b(f);
    };
  };
  // Makes a file and a link to it, both in the case's folder. The file's text shows afterwards
  // whether anything was written through the link.
  auto link = [](std::string to, std::string name) {
    return [to, name](const TempFolder& f) {
      f.write(to, "someone else's");
      fs::create_symlink(to, f.path() / name);
    };
  };
  const std::vector<Case> cases = {
      {"a side file named after an output that is gone is left from it: replaced", file("map.bin.aux.xml", "old side"),
       false, "", {"replaced {}map.bin.aux.xml, a side file left from an earlier {}map.bin that is no longer there"}},
      {"a side file named after the output while the output stands",
       both(file("map.bin", "old image"), file("map.bin.aux.xml", "old side")), false,
       "{}map.bin.aux.xml exists (--overwrite replaces it)"},
      {"a header of the stem's name may be another raster's", file("map.hdr", "precious"), false,
       "{}map.hdr exists (--overwrite replaces it)"},
      {"a link at a side file's name is refused even with no output", link("decoy", "map.bin.aux.xml"), false,
       "{}map.bin.aux.xml exists (--overwrite replaces it)"},
      {"a link at the output's name", link("decoy", "map.bin"), false, "{}map.bin exists (--overwrite replaces it)"},
      {"replaced: links as links, their files kept",
       both(link("decoy", "map.bin.aux.xml"), both(link("decoy2", "map.hdr"), link("decoy3", "map.bin"))), true, "",
       {}, {{"decoy", "someone else's"}, {"decoy2", "someone else's"}, {"decoy3", "someone else's"}}},
      {"replaced: the stem's header", file("map.hdr", "old header"), true, ""},
      {"a side file that is an input, even when replacing",
       [](const TempFolder& f) {
         // The input stands at the side file's name through a hard link, so comparing paths would
         // miss it. Being allowed to replace does not extend to inputs, whose data would be lost
         // to the user.
         f.write("input.tif", "an input");
         fs::create_hard_link(f.path() / "input.tif", f.path() / "map.hdr");
       },
       true, "{}map.hdr is the input file {}input.tif"},
      {"a side file that is a link to an input", link("input.tif", "map.bin.aux.xml"), true,
       "{}map.bin.aux.xml is the input file {}input.tif"},
      {"a side file's name taken by a folder", [](const TempFolder& f) { fs::create_directory(f.path() / "map.hdr"); },
       true, "cannot write {}map.hdr: it is a folder, not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    // A neighbour that no case mentions, to show that a commit leaves other outputs alone.
    folder.write("other.bin", "another output");
    c.prepare(folder);
    auto named = [&](std::string text) {
      // Puts the folder's path in place of each pair of braces until none is left, so that a text
      // with two of them, such as one naming both a side file and its output, is completed in
      // full.
      for (std::size_t at; (at = text.find("{}")) != std::string::npos;) text.replace(at, 2, folder.file(""));
      return text;
    };
    auto before = folderSnapshot(folder.path());
    std::string problem;
    std::vector<std::string> notes;
    std::optional<PendingFileSet> set = begin(folder.file("map.bin"), problem);
    // Beginning succeeds in all the cases, even with a link at map.bin: whether existing names may
    // be replaced is decided at the commit, when the files the writer added are known.
    ASSERT_TRUE(set) << problem;
    writeAsADriverWould(*set, ".bin");
    // The input is passed in each case, also where no input.tif was made, so a missing input must
    // not disturb the commit.
    bool committed = set->commit({c.replace, "--overwrite", {folder.file("input.tif")}}, notes, problem);
    // The set is still in scope here. The snapshot therefore shows that commit itself, whether it
    // succeeds or is refused, has removed the temporary folder and the lock, without waiting for
    // the destructor.
    auto after = folderSnapshot(folder.path());
    if (c.problem.empty()) {
      EXPECT_TRUE(committed) << problem;
      std::vector<std::string> expectedNotes;
      for (const std::string& note : c.notes) expectedNotes.push_back(named(note));
      EXPECT_EQ(notes, expectedNotes);
      std::map<std::string, std::string> expected = c.after;
      // The files of the new output are the same in each committed case, so the cases list only
      // what they prepared and expect to be kept.
      expected.insert({{"other.bin", "another output"}, {"map.bin", "new image"}, {"map.bin.aux.xml", "new side"},
                       {"map.hdr", "new header"}});
      EXPECT_EQ(after, expected) << snapshotChanges(expected, after);
    } else {
      EXPECT_FALSE(committed);
      EXPECT_EQ(problem, named(c.problem));
      EXPECT_EQ(after, before) << snapshotChanges(before, after);
    }
  }
}

// The writer makes files that the set was never told of, so the removal has to go by what lies in
// the set's folder and not by a list of names.
TEST(OutputFileSet, ASetThatDoesNotCompleteLeavesTheFolderAsItWas) {
  struct Case {
    std::string name;
    std::function<int(PendingFileSet&)> then;  // in a process of its own
    int status;
  };
  const std::vector<Case> cases = {
      {"abandoned", [](PendingFileSet&) { return 0; }, 0},
      {"discarded", [](PendingFileSet& set) { set.discard(); return 0; }, 0},
      {"SIGTERM, with files and folders that no one told of",
       [](PendingFileSet& set) {
         // A file beside the output, folders within folders and a link: the removal has to go down
         // into the folders, and must take away the link itself without touching the device it
         // names.
         std::ofstream(set.temporaryPath() + ".ovr.tmp") << "overviews";
         fs::create_directories(set.workPath("tiles/0/1"));
         std::ofstream(set.workPath("tiles/0/1/2.png")) << "tile";
         fs::create_symlink("/dev/null", set.workPath("tiles/link"));
         // If the signal did not end the run, raise would return 0 and the child would end with 0,
         // not with the expected 143.
         return std::raise(SIGTERM);
       },
       128 + SIGTERM},
      {"SIGINT", [](PendingFileSet&) { return std::raise(SIGINT); }, 128 + SIGINT},
      {"SIGHUP", [](PendingFileSet&) { return std::raise(SIGHUP); }, 128 + SIGHUP},
      {"SIGPIPE", [](PendingFileSet&) { return std::raise(SIGPIPE); }, 128 + SIGPIPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.write("map.bin", "older image");
    folder.write("other.bin", "another output");
    auto before = folderSnapshot(folder.path());
    EXPECT_EQ(inChild([&] {
                std::string problem;
                std::optional<PendingFileSet> set = begin(folder.file("map.bin"), problem);
                if (!set) return 2;
                writeAsADriverWould(*set, ".bin");
                return c.then(*set);
              }),
              c.status);
    auto after = folderSnapshot(folder.path());
    EXPECT_EQ(after, before) << snapshotChanges(before, after);
  }
}

// ---------------------------------------------------------------------------------------------
// The lock of a name, and the files of runs that were killed.

TEST(OutputLock, OneRunAtATimeForAName) {
  TempFolder folder;
  std::string problem;
  std::optional<OutputLock> held = OutputLock::take(folder.file("map.tif"), problem);
  ASSERT_TRUE(held) << problem;
  EXPECT_TRUE(folder.exists(".leemap-map.tif.lock"));
  // Another process, and another lock of this one, find it held; another name is free.
  EXPECT_EQ(inChild([&] {
              // The child inherits the parent's held lock but leaves by _exit, so that lock is not
              // destroyed here and its file stays for the checks that follow.
              std::string reason;
              return !OutputLock::take(folder.file("map.tif"), reason) &&
                             reason == folder.file("map.tif") + " is being written by another run, which holds " +
                                           folder.file(".leemap-map.tif.lock")
                         ? 0
                         : 1;
            }),
            0);
  // The same process is refused as well. A lock that belongs to a process as a whole, as the
  // record locks of fcntl do, would be granted a second time here.
  EXPECT_FALSE(OutputLock::take(folder.file("map.tif"), problem));
  // The lock taken here is a temporary that ends with the statement, so its file is gone before
  // the folder is compared below.
  EXPECT_TRUE(OutputLock::take(folder.file("other.tif"), problem)) << problem;
  held->release();
  EXPECT_EQ(folderSnapshot(folder.path()), (std::map<std::string, std::string>{}));
  EXPECT_TRUE(OutputLock::take(folder.file("map.tif"), problem)) << problem;

  // A lock file that a killed run left is taken over, and removed with the lock.
  folder.write(".leemap-map.tif.lock", "");
  // An existing lock file does not by itself mean that a run is going on. What counts is whether a
  // run holds it, and nobody holds the one just written.
  std::optional<OutputLock> again = OutputLock::take(folder.file("map.tif"), problem);
  ASSERT_TRUE(again) << problem;
  again->release();
  EXPECT_EQ(folderSnapshot(folder.path()), (std::map<std::string, std::string>{}));

  // A name too long for a lock file of its own name in full.
  std::string longName(250, 'n');
  // The name of 250 bytes fits the usual limit of 255, but with .leemap- before it and .lock after
  // it the lock's name would have 263. It has to be shortened.
  std::optional<OutputLock> longLock = OutputLock::take(folder.file(longName), problem);
  ASSERT_TRUE(longLock) << problem;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.path())) names.push_back(entry.path().filename().string());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], lockName(longName));
  EXPECT_LE(names[0].size(), 255u);
  // The two names differ only in their last byte, so simply cutting them would give both the same
  // lock, and unrelated outputs would then shut each other out.
  EXPECT_NE(lockName(longName), lockName(longName + "x")) << "names alike but for their end have locks of their own";
}

TEST(OutputLock, TheNextRunRemovesWhatAKilledRunLeftAndNothingElse) {
  TempFolder folder;
  // A run that is still going, a run killed by SIGKILL as it wrote, and files that merely look
  // like a run's.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // Forked by hand because inChild waits for its child to end, while this run must still be going,
  // with its lock held, when the next one looks at the folder.
  pid_t going = ::fork();
  if (going == 0) {
    std::string problem;
    std::optional<PendingFileSet> set = begin(folder.file("going.tif"), problem);
    if (set) std::ofstream(set->temporaryPath()) << "going";
    // Tells the parent that the set exists and its file is written. Without this the parent might
    // look at the folder too early.
    char done = 1;
    if (::write(ready[1], &done, 1) != 1) ::_exit(2);
    ::pause();
    ::_exit(0);
  }
  // Ends and reaps the waiting child however the test is left, also by a failed ASSERT, which
  // returns from the middle of it.
  struct Ended {
    pid_t pid;
    ~Ended() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } ended{going};
  char done = 0;
  ASSERT_EQ(::read(ready[0], &done, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  // SIGKILL cannot be caught, so neither a handler nor a destructor runs, and the folder keeps
  // both the run's files and its lock file.
  EXPECT_EQ(inChild([&] {
              std::string problem;
              std::optional<PendingFileSet> set = begin(folder.file("killed.tif"), problem);
              if (!set) return 2;
              writeAsADriverWould(*set, ".tif");
              return std::raise(SIGKILL);
            }),
            128 + SIGKILL);
  // From here on come entries that resemble a run's in name but must stay: an ordinary file, a
  // lock name whose file is not empty, a folder whose ending is shorter than a run's, a folder of
  // another user and a link.
  folder.write(".leemap-notes", "a file of the user's");
  folder.write(".leemap-x.lock", "not a lock: it holds bytes");
  fs::create_directory(folder.path() / ".leemap-abc");
  fs::create_directory(folder.path() / ".leemap-Abc123");  // a run's name, but another user's
  ASSERT_EQ(::chown(folder.file(".leemap-Abc123").c_str(), 65534, 65534), 0);
  fs::create_symlink("elsewhere", folder.path() / ".leemap-Zyx987");
  std::vector<std::string> leftOver;
  // The name of the killed run's folder is not known beforehand, so it is found by the output
  // inside it. The run still going has new/going.tif instead and is not taken for it.
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    std::string name = entry.path().filename().string();
    if (fs::exists(entry.path() / "new/killed.tif")) leftOver.push_back(name);
  }
  ASSERT_EQ(leftOver.size(), 1u);
  auto before = folderSnapshot(folder.path());

  std::string problem;
  std::vector<std::string> notes;
  // This run has another target than the killed one: the clean-up covers the whole folder, not
  // just leftovers of the same name.
  std::optional<PendingFileSet> set = begin(folder.file("next.tif"), problem, &notes);
  ASSERT_TRUE(set) << problem;
  // Takes away this run's own files and lock, so that what differs from the earlier snapshot is
  // only what the clean-up removed.
  set->discard();
  // The order of the notes depends on the order in which the entries are found, so both lists are
  // sorted before they are compared.
  std::sort(notes.begin(), notes.end());
  std::vector<std::string> expected = {
      "removed " + folder.file(".leemap-killed.tif.lock") + ", the lock of a run that was ended before it could remove it",
      "removed " + folder.file(leftOver[0]) +
          ", left by a run that was ended before it could remove its files (copy.tif, killed.hdr, killed.tif, "
          "killed.tif.aux.xml)"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(notes, expected);
  auto after = folderSnapshot(folder.path());
  // Takes the killed run's folder, all that lies in it and its lock out of the expected state. The
  // loop has no step of its own because erase already gives the next entry; stepping on after it
  // would skip one.
  for (auto entry = before.begin(); entry != before.end();) {
    entry = entry->first.starts_with(leftOver[0]) || entry->first == ".leemap-killed.tif.lock" ? before.erase(entry)
                                                                                                 : std::next(entry);
  }
  EXPECT_EQ(after, before) << snapshotChanges(before, after);
}

}  // namespace
}  // namespace leemap::tools::testing
