// Safe standard descriptors and the locked opening of the log file.
#include "driver/output_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool IsClosed(int fd) {
  return fcntl(fd, F_GETFD) == -1 && errno == EBADF;
}

bool IsRegularFile(int fd) {
  struct stat status;
  return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

// Another process holds the lock; any other failure means flock is not
// supported there, and the log is then written without it.
bool LockHeldElsewhere(int fd) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    return false;
  }
  return errno == EWOULDBLOCK;
}

log_open_result Failure(int fd, int error) {
  if (fd >= 0) {
    close(fd);
  }
  log_open_result result;
  result.error = error;
  return result;
}

}  // namespace

void OpenMissingStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (IsClosed(fd)) {
      // open() takes the lowest free descriptor, which is this one.
      const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (opened >= 0 && opened != fd) {
        dup2(opened, fd);
        close(opened);
      }
    }
  }
}

log_open_result OpenLockedLog(const std::string& name, log_open_mode mode) {
  const int flags = O_WRONLY | O_CREAT | (mode == log_open_mode::create_only ? O_EXCL : 0);
  const int fd = open(name.c_str(), flags, 0666);
  if (fd < 0) {
    return Failure(-1, errno);
  }
  // Only a regular file is locked and emptied: any number of runs may write
  // to a device such as /dev/null at once.
  if (IsRegularFile(fd)) {
    if (LockHeldElsewhere(fd)) {
      log_open_result held = Failure(fd, EWOULDBLOCK);
      held.held_elsewhere = true;
      return held;
    }
    if (ftruncate(fd, 0) != 0) {
      return Failure(fd, errno);
    }
  }
  log_open_result result;
  result.file = fdopen(fd, "w");
  if (result.file == nullptr) {
    return Failure(fd, errno);
  }
  return result;
}
