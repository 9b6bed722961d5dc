// Tests of the log file's locked opening and of the reopened standard
// descriptors.
#include "driver/output_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Each test passes a name of its own, so none finds another's log.
std::string TempPath(const char* name) {
  return testing::TempDir() + "output_files_test_" + name;
}

// Creates the file or replaces its content. The stream is a temporary, closed at the end of the
// statement, so the text is on file before the next call opens it.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Returns the whole file byte for byte. A file that cannot be opened reads as "", just like an
// empty one.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The log is already empty after the opening, before anything is written. The second opening comes
// from the same process and is still refused, because a flock lock belongs to the open file and
// not to the process.
TEST(output_files_test, replace_mode_locks_then_empties_an_existing_log) {
  const std::string path = TempPath("replace.txt");
  WriteText(path, "old log\n");
  log_open_result opened = OpenLockedLog(path, log_open_mode::replace);
  ASSERT_NE(opened.file, nullptr);
  EXPECT_EQ(ReadText(path), "");
  // The lock is held: a second opening, as by another run, is refused.
  const log_open_result second = OpenLockedLog(path, log_open_mode::replace);
  EXPECT_EQ(second.file, nullptr);
  EXPECT_TRUE(second.held_elsewhere);
  std::fputs("new\n", opened.file);
  // Closing both flushes the buffered "new" to the file, for the read below, and gives up the
  // lock, for the opening after it.
  std::fclose(opened.file);
  EXPECT_EQ(ReadText(path), "new\n") << "the refused opening changed nothing";
  opened = OpenLockedLog(path, log_open_mode::replace);
  ASSERT_NE(opened.file, nullptr) << "closing the log releases the lock";
  std::fclose(opened.file);
}

TEST(output_files_test, a_held_log_is_left_untouched) {
  const std::string path = TempPath("held.txt");
  WriteText(path, "a run in progress\n");
  // Opened without O_TRUNC, so that the holder itself leaves the text alone. The text survives the
  // refused opening only if the lock is tried before the file is emptied.
  const int holder = open(path.c_str(), O_WRONLY);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  const log_open_result opened = OpenLockedLog(path, log_open_mode::replace);
  EXPECT_EQ(opened.file, nullptr);
  EXPECT_TRUE(opened.held_elsewhere);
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
  WriteText(path, "kept\n");
  opened = OpenLockedLog(path, log_open_mode::create_only);
  EXPECT_EQ(opened.file, nullptr);
  EXPECT_EQ(opened.error, EEXIST);
  // The log was closed above and nobody holds it, so the refusal comes from the name alone and
  // must not be reported as a held lock.
  EXPECT_FALSE(opened.held_elsewhere);
  EXPECT_EQ(ReadText(path), "kept\n");
}

// A directory cannot be opened for writing (EISDIR), and a file cannot be created below a
// directory that does not exist (ENOENT). Neither may pass for a log held by another run.
TEST(output_files_test, failures_report_the_c_library_error) {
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
  // The first stream is still open here, so a lock on the device would make this opening fail.
  const log_open_result second = OpenLockedLog("/dev/null", log_open_mode::replace);
  ASSERT_NE(second.file, nullptr);
  EXPECT_FALSE(second.held_elsewhere);
  std::fclose(second.file);
  std::fclose(first.file);
}

// EXPECT_EXIT runs the block in a child process, so the test keeps its own standard output. open
// returns the lowest free descriptor: a result above 2 shows that 0, 1 and 2 are all taken. The
// child reports success as 0 and failure as 3.
TEST(output_files_test, closed_standard_descriptors_are_opened_on_dev_null) {
  EXPECT_EXIT(
      {
        close(1);
        OpenMissingStandardDescriptors();
        const int next = open("/dev/null", O_RDONLY);
        std::_Exit(fcntl(1, F_GETFD) != -1 && next > 2 ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
