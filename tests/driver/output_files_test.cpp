// Tests of the log file's locked opening, of the reopened standard
// descriptors, of files compared as the system resolves them and of files
// written whole or not at all.
#include "driver/output_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Gives each caller a path in the directory shared by the tests. A file left by an earlier run can
// still be there, so a test that needs the name to be absent has to remove it first.
std::string TempPath(const char* name) {
  return testing::TempDir() + "output_files_test_" + name;
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes it, so
// the text is in the file before the next line opens it again. An existing file is emptied in
// place and keeps its mode. A failed write is not reported here.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as "", just like an empty one, so expecting "" does not prove
// that the file exists.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(output_files_test, replace_mode_locks_then_empties_an_existing_log) {
  const std::string path = TempPath("replace.txt");
  WriteText(path, "old log\n");
  log_open_result opened = OpenLockedLog(path, log_open_mode::replace);
  ASSERT_NE(opened.file, nullptr);
  // Read through a second descriptor while the log is still open: the old text must be gone at the
  // opening itself, not at the first write.
  EXPECT_EQ(ReadText(path), "");
  // The lock is held: a second opening, as by another run, is refused.
  const log_open_result second = OpenLockedLog(path, log_open_mode::replace);
  EXPECT_EQ(second.file, nullptr);
  // Two openings inside one process can stand for two runs only because flock locks belong to the
  // opening and not to the process.
  EXPECT_TRUE(second.held_elsewhere);
  std::fputs("new\n", opened.file);
  std::fclose(opened.file);
  EXPECT_EQ(ReadText(path), "new\n") << "the refused opening changed nothing";
  // The lock went with the first stream's descriptor at fclose. Reusing the same variable is fine,
  // since that stream is already closed.
  opened = OpenLockedLog(path, log_open_mode::replace);
  ASSERT_NE(opened.file, nullptr) << "closing the log releases the lock";
  std::fclose(opened.file);
}

TEST(output_files_test, a_held_log_is_left_untouched) {
  const std::string path = TempPath("held.txt");
  WriteText(path, "a run in progress\n");
  // Opened without O_TRUNC, so taking the lock by hand leaves the text in place. LOCK_NB makes a
  // conflict fail the test at once instead of hanging it.
  const int holder = open(path.c_str(), O_WRONLY);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  const log_open_result opened = OpenLockedLog(path, log_open_mode::replace);
  EXPECT_EQ(opened.file, nullptr);
  EXPECT_TRUE(opened.held_elsewhere);
  // Fixes the order inside the opening: lock first, empty second. Truncating as part of the open
  // call would wipe the other run's text before the lock could be refused.
  EXPECT_EQ(ReadText(path), "a run in progress\n");
  close(holder);
}

TEST(output_files_test, create_only_mode_never_opens_an_existing_name) {
  const std::string path = TempPath("create_only.txt");
  // A file left by an earlier run would make the first opening fail with EEXIST.
  std::remove(path.c_str());
  log_open_result opened = OpenLockedLog(path, log_open_mode::create_only);
  ASSERT_NE(opened.file, nullptr);
  std::fclose(opened.file);
  // The log was closed before this, so no lock is held and the refusal below can come only from
  // the name being there. That is why held_elsewhere must stay false.
  WriteText(path, "kept\n");
  opened = OpenLockedLog(path, log_open_mode::create_only);
  EXPECT_EQ(opened.file, nullptr);
  EXPECT_EQ(opened.error, EEXIST);
  EXPECT_FALSE(opened.held_elsewhere);
  EXPECT_EQ(ReadText(path), "kept\n");
}

TEST(output_files_test, failures_report_the_c_library_error) {
  // The first name is a directory, which cannot be opened for writing; the second has a parent
  // directory that does not exist.
  const struct {
    std::string name;
    int error;
  } cases[] = {
      {testing::TempDir(), EISDIR},
      {TempPath("missing_directory") + "/log.txt", ENOENT},
  };
  for (const auto& c : cases) {
    const log_open_result opened = OpenLockedLog(c.name, log_open_mode::replace);
    EXPECT_EQ(opened.file, nullptr) << c.name;
    EXPECT_EQ(opened.error, c.error) << c.name;
    EXPECT_FALSE(opened.held_elsewhere);
  }
}

// A device is used as it is, unlocked: any number of runs may send their
// logs to /dev/null at once.
TEST(output_files_test, a_device_is_opened_without_lock_or_emptying) {
  const log_open_result first = OpenLockedLog("/dev/null", log_open_mode::replace);
  ASSERT_NE(first.file, nullptr);
  // The first stream is still open here. If the device were locked like a regular log, this
  // opening would be refused with held_elsewhere set.
  const log_open_result second = OpenLockedLog("/dev/null", log_open_mode::replace);
  ASSERT_NE(second.file, nullptr);
  EXPECT_FALSE(second.held_elsewhere);
  std::fclose(second.file);
  std::fclose(first.file);
}

TEST(output_files_test, a_fifo_without_reader_is_refused_at_once) {
  const std::string path = TempPath("log_fifo");
  std::remove(path.c_str());
  // mkfifo fails when the name exists, hence the removal before it.
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // A blocking open of a FIFO for writing waits until a reader appears, so an opening that blocked
  // would show up as a test that hangs rather than as a failed check.
  const log_open_result opened = OpenLockedLog(path, log_open_mode::replace);
  EXPECT_EQ(opened.file, nullptr);
  EXPECT_TRUE(opened.fifo_without_reader);
  whole_file_output output;
  EXPECT_EQ(output.Open(path), whole_file_output::status::fifo_without_reader);
  std::remove(path.c_str());
}

TEST(output_files_test, closed_standard_descriptors_are_opened_on_dev_null) {
  // The statement runs in a child process, so closing descriptor 1 does not cost the test program
  // its own output. open returns the lowest free descriptor: a result above 2 shows that 0, 1 and
  // 2 are all taken. If 1 were still closed, open would return 1 and the child would exit with 3.
  EXPECT_EXIT(
      {
        close(1);
        OpenMissingStandardDescriptors();
        const int next = open("/dev/null", O_RDONLY);
        std::_Exit(fcntl(1, F_GETFD) != -1 && next > 2 ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

// A fresh directory of its own for each test of files compared or replaced.
class output_directory_test : public testing::Test {
 protected:
  // The directory is named after the running test, so tests of this fixture do not meet each
  // other's files. Clearing it first removes what an interrupted run left behind, which would
  // upset the exact name lists below.
  void SetUp() override {
    directory = TempPath(testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(directory);
    std::filesystem::create_directory(directory);
  }
  void TearDown() override {
    // One test takes away the write permission of the directory. Without giving it back, the files
    // inside could not be removed.
    std::filesystem::permissions(directory, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(directory);
  }
  std::string Path(const std::string& name) const { return directory + "/" + name; }
  // Every name in the directory, for the temporary files left behind.
  std::vector<std::string> Names() const {
    // Directory iteration has no fixed order, so the names are sorted to compare with a literal
    // list.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // Follows symbolic links and keeps the permission bits only. If stat fails, the zeroed structure
  // gives mode 0.
  static mode_t ModeOf(const std::string& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_mode & 0777;
  }

  std::string directory;
};

TEST_F(output_directory_test, spellings_of_one_file_are_the_same_file) {
  std::filesystem::create_directory(Path("sub"));
  WriteText(Path("code.txt"), "code\n");
  // The target is relative to the link's own directory and is never created, so the link can be
  // matched with missing.txt only by following its text.
  std::filesystem::create_symlink("missing.txt", Path("dangling"));
  std::filesystem::create_symlink("sub", Path("sublink"));
  // Two hard links have different paths even after resolving, so this pair needs the identity of
  // the file and not its name.
  std::filesystem::create_hard_link(Path("code.txt"), Path("hard.txt"));
  // log.txt is never created, in either directory: a file still to be written must compare by
  // where it would be. In the last two rows even the parent directory is missing.
  const struct {
    std::string a, b;
    bool same;
  } cases[] = {
      {Path("log.txt"), Path("./log.txt"), true},
      {Path("log.txt"), Path("sub/../log.txt"), true},
      {Path("sub/log.txt"), Path("sublink/log.txt"), true},
      {Path("dangling"), Path("missing.txt"), true},
      {Path("code.txt"), Path("hard.txt"), true},
      {Path("code.txt"), Path("./sub/../code.txt"), true},
      {Path("log.txt"), Path("sub/log.txt"), false},
      {Path("code.txt"), Path("log.txt"), false},
      {Path("missing/log.txt"), Path("missing/log.txt"), true},
      {Path("missing/a.txt"), Path("missing/b.txt"), false},
  };
  // Both orders are tried, because the answer must not depend on which name comes first.
  for (const auto& c : cases) {
    EXPECT_EQ(SameFile(c.a, c.b), c.same) << c.a << " and " << c.b;
    EXPECT_EQ(SameFile(c.b, c.a), c.same) << c.b << " and " << c.a;
  }
  EXPECT_EQ(ResolvedPath(Path("dangling")), ResolvedPath(Path("missing.txt")));
  // The last part of a path that does not exist yet must survive the resolving of the directory
  // before it.
  EXPECT_EQ(ResolvedPath(Path("sublink/x")).back(), 'x');
}

TEST_F(output_directory_test, a_replaced_file_keeps_its_old_text_until_complete) {
  WriteText(Path("keep.g"), "precious\n");
  // chmod is not filtered by the umask, so the file has exactly 0640, which the replacement must
  // take over.
  chmod(Path("keep.g").c_str(), 0640);
  {
    // Leaving this block without calling Complete is what abandons the output; the destructor has
    // to clean up.
    whole_file_output output;
    ASSERT_EQ(output.Open(Path("keep.g")), whole_file_output::status::opened);
    EXPECT_EQ(ReadText(Path("keep.g")), "precious\n");
    EXPECT_EQ(Names().size(), 2u) << "the temporary file beside it";
  }
  EXPECT_EQ(ReadText(Path("keep.g")), "precious\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"keep.g"}) << "an abandoned file is removed";
  whole_file_output output;
  ASSERT_EQ(output.Open(Path("keep.g")), whole_file_output::status::opened);
  EXPECT_EQ(output.Complete("graph\n"), 0);
  EXPECT_EQ(ReadText(Path("keep.g")), "graph\n");
  EXPECT_EQ(ModeOf(Path("keep.g")), 0640u);
  // The output object is still alive here, so the temporary name must be gone through Complete
  // itself and not through the destructor.
  EXPECT_EQ(Names(), std::vector<std::string>{"keep.g"});
}

TEST_F(output_directory_test, a_new_file_takes_the_mode_the_umask_gives) {
  // The umask belongs to the whole process, so it is put back before the first assertion that
  // could leave the test. Since Complete runs under the old mask, the mode has to be settled in
  // Open: 0666 without the bits of 027 is 0640.
  const mode_t old_mask = umask(027);
  whole_file_output output;
  const auto opened = output.Open(Path("new.g"));
  umask(old_mask);
  ASSERT_EQ(opened, whole_file_output::status::opened);
  EXPECT_FALSE(std::filesystem::exists(Path("new.g")));
  EXPECT_EQ(output.Complete("graph\n"), 0);
  EXPECT_EQ(ReadText(Path("new.g")), "graph\n");
  EXPECT_EQ(ModeOf(Path("new.g")), 0640u);
}

TEST_F(output_directory_test, a_link_is_kept_and_its_target_replaced) {
  WriteText(Path("keep.g"), "precious\n");
  std::filesystem::create_symlink("keep.g", Path("link.g"));
  whole_file_output output;
  ASSERT_EQ(output.Open(Path("link.g")), whole_file_output::status::opened);
  EXPECT_EQ(output.Complete("graph\n"), 0);
  // Renaming the temporary file onto the link's own name would turn the link into a regular file,
  // so the target's path has to be the one replaced.
  EXPECT_TRUE(std::filesystem::is_symlink(Path("link.g")));
  EXPECT_EQ(ReadText(Path("keep.g")), "graph\n");
}

// A log that another run holds is neither replaced nor emptied, whether it
// was there at the opening or appeared before the text was complete.
TEST_F(output_directory_test, a_log_held_by_another_run_is_never_replaced) {
  WriteText(Path("held.txt"), "a run in progress\n");
  const int held = open(Path("held.txt").c_str(), O_WRONLY);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  whole_file_output refused;
  EXPECT_EQ(refused.Open(Path("held.txt")), whole_file_output::status::held_elsewhere);

  // late.txt does not exist at this opening, so there is no lock to find yet. Only a second check
  // inside Complete can notice the one taken below.
  whole_file_output late;
  ASSERT_EQ(late.Open(Path("late.txt")), whole_file_output::status::opened);
  WriteText(Path("late.txt"), "a run that started meanwhile\n");
  const int taken = open(Path("late.txt").c_str(), O_WRONLY);
  ASSERT_EQ(flock(taken, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(late.Complete("graph\n"), EWOULDBLOCK);
  EXPECT_EQ(ReadText(Path("late.txt")), "a run that started meanwhile\n");
  EXPECT_EQ(ReadText(Path("held.txt")), "a run in progress\n");
  // Both output objects are still alive, so the refused opening and the failed completion must
  // each have left no temporary file by themselves.
  EXPECT_EQ(Names(), (std::vector<std::string>{"held.txt", "late.txt"}));
  close(taken);
  close(held);
}

// Without the right to add files to the directory, the file itself is
// written, and emptied only once the text is there.
TEST_F(output_directory_test, a_file_in_a_closed_directory_is_written_in_place) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "the superuser may add files to any directory";
  }
  // The old text has 36 bytes and the new one 6. Writing in place without cutting the file would
  // leave 30 old bytes at the end.
  WriteText(Path("keep.g"), "precious, and longer than the graph\n");
  // Mode 0555 forbids adding or renaming names in the directory, while writing to an existing file
  // depends only on that file's own mode.
  chmod(directory.c_str(), 0555);
  whole_file_output output;
  ASSERT_EQ(output.Open(Path("keep.g")), whole_file_output::status::opened);
  EXPECT_EQ(ReadText(Path("keep.g")), "precious, and longer than the graph\n");
  EXPECT_EQ(output.Complete("graph\n"), 0);
  EXPECT_EQ(ReadText(Path("keep.g")), "graph\n");
  whole_file_output refused;
  // There is no existing file to write in place here, so the missing permission becomes the
  // failure.
  EXPECT_EQ(refused.Open(Path("new.g")), whole_file_output::status::failed);
  EXPECT_EQ(refused.error(), EACCES);
}

TEST_F(output_directory_test, failures_give_the_system_reason) {
  std::filesystem::create_directory(Path("sub"));
  const struct {
    std::string name;
    int error;
  } cases[] = {
      {Path("missing/graph.txt"), ENOENT},
      {Path("sub"), EISDIR},
  };
  for (const auto& c : cases) {
    whole_file_output output;
    EXPECT_EQ(output.Open(c.name), whole_file_output::status::failed) << c.name;
    EXPECT_EQ(output.error(), c.error) << c.name;
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"sub"});
}

TEST_F(output_directory_test, a_fifo_with_a_reader_is_written_in_place) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  // The reader must exist before Open, or the status would be fifo_without_reader. O_NONBLOCK lets
  // the reading end open without waiting for a writer.
  const int reader = open(Path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  whole_file_output output;
  ASSERT_EQ(output.Open(Path("fifo")), whole_file_output::status::opened);
  EXPECT_EQ(output.Complete("graph\n"), 0);
  // The pipe holds the 6 bytes until they are read, so one thread can write and then read. The
  // zeroed rest of the buffer ends the string for the comparison.
  char text[16] = {};
  EXPECT_EQ(read(reader, text, sizeof text), 6);
  EXPECT_STREQ(text, "graph\n");
  close(reader);
  struct stat status {};
  // lstat looks at the name itself; a renamed temporary file would show here as a regular file.
  ASSERT_EQ(lstat(Path("fifo").c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "never replaced";
  EXPECT_EQ(Names(), std::vector<std::string>{"fifo"});
}

}  // namespace
