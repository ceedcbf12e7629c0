// Outputs written beside their targets: what stands at a target before and after, for outputs
// committed, abandoned, failed and broken off by signals in processes of their own.

#include "common/output_file.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "support/tool_run.h"

namespace leemap::tools::testing {
namespace {

namespace fs = std::filesystem;

// Drives outputs through their whole life on real files: resolveOutputTarget finds the file a path
// leads to, PendingOutput::create makes a temporary file for it, write fills that file and commit
// puts it in the target's place. writeOutput takes these steps in one go, while other tests stop
// between them. Tests that care about leftovers compare a snapshot of the entire folder, so a
// forgotten temporary file fails them just as a changed target does. Bodies that raise signals,
// lower limits or give up root run through inChild, which keeps those effects out of the test
// process and brings back only an exit status.
mode_t permissionsOf(const std::string& path) {
  struct stat info {};
  // A path that cannot be examined gives 0, which no expectation here asks for, so a missing file
  // fails the comparison.
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 0777;
}

/// Resolves, writes and commits `bytes` to `path`; the reason of the first step that fails.
std::string writeOutput(const std::string& path, const std::string& bytes) {
  std::string problem;
  std::optional<OutputTarget> target = resolveOutputTarget(path, problem);
  if (!target) return problem;
  std::optional<PendingOutput> output = PendingOutput::create(*target, problem);
  // The chain stops at the first step that fails, so `problem` still holds that step's reason and
  // nothing is committed after a failed write. Callers take "" for success, so each step has to
  // set a reason when it fails.
  if (!output || !output->write(bytes, problem) || !output->commit(problem)) return problem;
  return "";
}

TEST(OutputFile, CommittedOutputsLandAtTheFileTheirPathNames) {
  struct Case {
    std::string name;
    std::function<void(const TempFolder&)> prepare;
    std::string path;                   // within the folder
    // Keys are paths within the folder; a file maps to its bytes, a folder to "folder" and a link
    // to "-> " and its text.
    std::map<std::string, std::string> after;  // the whole folder afterwards
  };
  const std::vector<Case> cases = {
      {"nothing there", [](const TempFolder&) {}, "out.png", {{"out.png", "new"}}},
      {"an existing file is replaced whole",
       [](const TempFolder& f) { f.write("out.png", "an older and longer picture"); },
       "out.png",
       {{"out.png", "new"}}},
      {"a link to a file in another folder: the link stays, the file it names is replaced",
       [](const TempFolder& f) {
         f.write("pictures/real.png", "old");
         fs::create_symlink("pictures/real.png", f.path() / "out.png");
       },
       "out.png",
       {{"out.png", "-> pictures/real.png"}, {"pictures", "folder"}, {"pictures/real.png", "new"}}},
      {"a link that names no file yet: that file is made",
       [](const TempFolder& f) {
         // The folder has to be there beforehand: a commit makes the missing file, not missing
         // folders, as the "nowhere/out.png" case further down shows.
         fs::create_directory(f.path() / "pictures");
         fs::create_symlink("pictures/new.png", f.path() / "out.png");
       },
       "out.png",
       {{"out.png", "-> pictures/new.png"}, {"pictures", "folder"}, {"pictures/new.png", "new"}}},
      {"a chain of links, each relative to its own folder",
       [](const TempFolder& f) {
         f.write("a/b/real.png", "old");
         // The text is read from the folder a, so this link leads to a/b/real.png. Read from the
         // top folder, where the chain starts, it would lead to b/real.png, which does not exist.
         fs::create_symlink("b/real.png", f.path() / "a/step.png");
         fs::create_symlink("a/step.png", f.path() / "out.png");
       },
       "out.png",
       {{"out.png", "-> a/step.png"},
        {"a", "folder"},
        {"a/step.png", "-> b/real.png"},
        {"a/b", "folder"},
        {"a/b/real.png", "new"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    c.prepare(folder);
    EXPECT_EQ(writeOutput(folder.file(c.path), "new"), "");
    EXPECT_EQ(folderSnapshot(folder.path()), c.after) << snapshotChanges(c.after, folderSnapshot(folder.path()));
  }
}

TEST(OutputFile, PermissionsOfTheReplacedFileOrOfANewFile) {
  TempFolder folder;
  folder.write("kept.txt", "old");
  fs::permissions(folder.path() / "kept.txt", fs::perms(0640));
  // The umask belongs to the whole process, so it is put back before the expectations. With 027 a
  // new file gets 0666 & ~027 = 0640: the group loses writing, others lose everything.
  mode_t mask = ::umask(027);
  EXPECT_EQ(writeOutput(folder.file("kept.txt"), "new"), "");
  EXPECT_EQ(writeOutput(folder.file("fresh.txt"), "new"), "");
  ::umask(mask);
  EXPECT_EQ(permissionsOf(folder.file("kept.txt")), 0640u);
  EXPECT_EQ(permissionsOf(folder.file("fresh.txt")), 0640u) << "0666 within the umask";
}

TEST(OutputFile, TargetsThatAreNoRegularFileAreRefusedAndLeftAlone) {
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
      {"a device", [](const TempFolder&) {}, "/dev/null", "it is a device"},
      {"a link to a device", [](const TempFolder& f) { fs::create_symlink("/dev/full", f.path() / "out.png"); },
       "out.png", "it is a device"},
      {"a loop of links",
       [](const TempFolder& f) {
         // Neither link has a file at its end: a.png leads to b.png and back. A link can be made
         // before its target exists, so the order does not matter.
         fs::create_symlink("b.png", f.path() / "a.png");
         fs::create_symlink("a.png", f.path() / "b.png");
       },
       "a.png", "too many levels of links"},
      {"a path that ends in a folder separator", [](const TempFolder&) {}, "out/", "it names a folder"},
      {"a folder that does not exist", [](const TempFolder&) {}, "nowhere/out.png", "cannot create a file in"},
      {"a part of the path that is a file",
       [](const TempFolder& f) { f.write("plain", "x"); }, "plain/out.png", "Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    c.prepare(folder);
    // Taken after `prepare`, so that the folder, FIFO or links standing at the target count as the
    // state to be kept.
    auto before = folderSnapshot(folder.path());
    // An absolute path is used as it is; joined to the folder, /dev/null would no longer name the
    // device.
    std::string path = c.path.starts_with('/') ? c.path : folder.file(c.path);
    std::string problem = writeOutput(path, "new");
    EXPECT_NE(problem.find(c.problemHas), std::string::npos) << problem;
    // The path expected is the one passed in, even where a link leads elsewhere: the link to
    // /dev/full has to be reported under out.png.
    EXPECT_NE(problem.find(path), std::string::npos) << "the reason names the path: " << problem;
    EXPECT_EQ(folderSnapshot(folder.path()), before) << snapshotChanges(before, folderSnapshot(folder.path()));
  }
  // Kept out of the table because the loop would join the empty name to the folder's path, and a
  // search for an empty path succeeds in any reason.
  EXPECT_EQ(writeOutput("", "new"), "the output name is empty");
}

/// Runs `body` in a process of its own (as the user nobody when the test runs as root) and
/// gives its exit status, or 128 + the signal that ended it.
int inChild(const std::function<int()>& body, bool asOtherUser = false) {
  // The child works on a copy of the parent's memory, so an expectation that failed in `body`
  // would be lost there. Bodies therefore report through their exit status.
  pid_t pid = ::fork();
  if (pid == 0) {
    // The group goes first: once the user is no longer root, the process may not change its group.
    // 125 stands apart from the 0 to 3 that the bodies return.
    if (asOtherUser && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(125);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child that returned 3 gives 3; one ended by SIGTERM, signal 15, gives 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(OutputFile, AFileTheUserMayNotWriteIsRefused) {
  TempFolder folder;
  folder.write("precious.png", "keep");
  fs::permissions(folder.path() / "precious.png", fs::perms(0444));
  // Anyone may create and rename files in this folder, so the refusal can only come from the mode
  // of the file itself. A rename alone would not heed that mode.
  fs::permissions(folder.path(), fs::perms(0777));
  auto before = folderSnapshot(folder.path());
  // Root is not held back by the mode 0444, hence the other user.
  int status = inChild(
      [&] {
        std::string problem = writeOutput(folder.file("precious.png"), "new");
        return problem.find("Permission denied") != std::string::npos ? 0 : 1;
      },
      true);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(folderSnapshot(folder.path()), before) << snapshotChanges(before, folderSnapshot(folder.path()));
}

TEST(OutputFile, OutputsThatDoNotCompleteLeaveTheTargetAsItWas) {
  struct Case {
    std::string name;
    std::function<int(const std::string& path)> body;  // in a process of its own: 0 when as expected
    int status;
    std::string kept = "old picture";  // what the target holds afterwards
  };
  // Makes a case body that brings an output to the half-written state and hands it to `then`. The
  // body keeps its own copy of `then`, since it is called long after this lambda has returned.
  auto pendingThen = [](std::function<void(PendingOutput&)> then) {
    return [then](const std::string& path) {
      std::string problem;
      std::optional<OutputTarget> target = resolveOutputTarget(path, problem);
      std::optional<PendingOutput> output = target ? PendingOutput::create(*target, problem) : std::nullopt;
      // 2 tells a failed preparation from the outcome under test.
      if (!output || !output->write("half a pict", problem)) return 2;
      // If `then` returns, the output is destroyed uncommitted at the end of the body. In the
      // "abandoned" case that destruction alone has to remove the temporary file.
      then(*output);
      return 0;
    };
  };
  const std::vector<Case> cases = {
      {"abandoned", pendingThen([](PendingOutput&) {}), 0},
      {"discarded", pendingThen([](PendingOutput& o) { o.discard(); }), 0},
      {"its file removed by another before the commit",
       pendingThen([](PendingOutput& o) {
         ::unlink(o.temporaryPath().c_str());
         std::string problem;
         // A commit that succeeds here ends the child by SIGABRT, so its status is no longer the
         // expected 0.
         if (o.commit(problem)) std::abort();
       }),
       0},
      {"a full disk",
       [](const std::string& path) {
         // By default this signal ends a process that writes past its file size limit. Ignored, it
         // lets the write fail with an error that the output can report.
         std::signal(SIGXFSZ, SIG_IGN);
         // Four bytes at most fit into a file, so the 14 of "half a picture" cannot be written in
         // full. The limit ends with the child.
         rlimit limit{4, 4};
         ::setrlimit(RLIMIT_FSIZE, &limit);
         std::string problem;
         std::optional<OutputTarget> target = resolveOutputTarget(path, problem);
         std::optional<PendingOutput> output = target ? PendingOutput::create(*target, problem) : std::nullopt;
         if (!output) return 2;
         return !output->write("half a picture", problem) && problem.find("File too large") != std::string::npos ? 0 : 3;
       },
       0},
      {"SIGINT", pendingThen([](PendingOutput&) { std::raise(SIGINT); }), 128 + SIGINT},
      {"SIGTERM", pendingThen([](PendingOutput&) { std::raise(SIGTERM); }), 128 + SIGTERM},
      {"SIGHUP", pendingThen([](PendingOutput&) { std::raise(SIGHUP); }), 128 + SIGHUP},
      {"SIGTERM ignored by the tool: the output goes on and completes",
       [](const std::string& path) {
         // Set before the output is created, so the case also shows that creating one leaves an
         // ignored signal ignored.
         std::signal(SIGTERM, SIG_IGN);
         std::string problem;
         std::optional<OutputTarget> target = resolveOutputTarget(path, problem);
         std::optional<PendingOutput> output = target ? PendingOutput::create(*target, problem) : std::nullopt;
         if (!output) return 2;
         std::raise(SIGTERM);
         return output->write("new picture", problem) && output->commit(problem) ? 0 : 3;
       },
       0, "new picture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.write("keep.png", "old picture");
    auto before = folderSnapshot(folder.path());
    EXPECT_EQ(inChild([&] { return c.body(folder.file("keep.png")); }), c.status);
    // Only the target's content may differ from the first snapshot. A temporary file left behind
    // by a signal would be an extra key and fail the comparison.
    before["keep.png"] = c.kept;
    auto after = folderSnapshot(folder.path());
    EXPECT_EQ(after, before) << snapshotChanges(before, after);
  }
}

TEST(OutputFile, OutputsThatBelongTogetherAreRenamedOnlyWhenAllAreComplete) {
  TempFolder folder;
  folder.write("dem.img", "old image");
  folder.write("dem.doc", "old documentation");
  auto pending = [&](const std::string& name, const std::string& bytes) {
    std::string problem;
    std::optional<OutputTarget> target = resolveOutputTarget(folder.file(name), problem);
    std::optional<PendingOutput> output = PendingOutput::create(*target, problem);
    EXPECT_TRUE(output && output->write(bytes, problem)) << problem;
    // What remains of the local output is destroyed on return, and the temporary file has to
    // outlive that, because commitAll still needs it.
    return std::move(*output);
  };
  auto before = folderSnapshot(folder.path());
  {
    // The block destroys these outputs before the snapshot below, by which time the complete but
    // uncommitted dem.img must have left no temporary file.
    std::vector<PendingOutput> outputs;
    outputs.push_back(pending("dem.img", "new image"));
    outputs.push_back(pending("dem.doc", "new documentation"));
    ::unlink(outputs[1].temporaryPath().c_str());  // the second cannot be finished
    std::string problem;
    // The broken output is the second on purpose: renaming one by one would already have replaced
    // dem.img before dem.doc failed.
    EXPECT_FALSE(commitAll(outputs, problem));
    EXPECT_NE(problem.find("dem.doc"), std::string::npos) << problem;
  }
  EXPECT_EQ(folderSnapshot(folder.path()), before) << snapshotChanges(before, folderSnapshot(folder.path()));

  std::vector<PendingOutput> outputs;
  outputs.push_back(pending("dem.img", "new image"));
  outputs.push_back(pending("dem.doc", "new documentation"));
  std::string problem;
  EXPECT_TRUE(commitAll(outputs, problem)) << problem;
  // The outputs are still alive here, so it is commitAll, not their destruction, that must have
  // left the two targets alone in the folder.
  EXPECT_EQ(folderSnapshot(folder.path()),
            (std::map<std::string, std::string>{{"dem.img", "new image"}, {"dem.doc", "new documentation"}}));
}

TEST(OutputFile, TheInputStandingAtATarget) {
  TempFolder folder;
  folder.write("dem.img", "cells");
  // The same bytes as dem.img in a separate file: it must not count as the input, so comparing
  // contents would not do.
  folder.write("copy.img", "cells");
  // A second name for the same file, which no comparison of paths or following of links would
  // reveal.
  fs::create_hard_link(folder.path() / "dem.img", folder.path() / "hard.png");
  fs::create_symlink("dem.img", folder.path() / "soft.png");
  struct Case {
    std::string output;
    std::optional<std::string> input;
  };
  // The missing input comes first, so the search has to pass over it and go on to dem.img.
  const std::vector<std::string> inputs = {folder.file("missing.doc"), folder.file("dem.img")};
  for (const Case& c : std::initializer_list<Case>{{"hard.png", folder.file("dem.img")},
                                                   {"soft.png", folder.file("dem.img")},
                                                   {"dem.img", folder.file("dem.img")},
                                                   {"copy.img", std::nullopt},
                                                   {"new.png", std::nullopt}}) {
    SCOPED_TRACE(c.output);
    std::string problem;
    std::optional<OutputTarget> target = resolveOutputTarget(folder.file(c.output), problem);
    // Stops the test before an empty target is dereferenced.
    ASSERT_TRUE(target) << problem;
    // The answer is the input as it is spelled in `inputs`, not the output's name: hard.png gives
    // the path of dem.img.
    EXPECT_EQ(inputAtTarget(*target, inputs), c.input);
  }
}

}  // namespace
}  // namespace leemap::tools::testing
