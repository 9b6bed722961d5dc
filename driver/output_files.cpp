// Safe standard descriptors, the locked opening of the log file, graph files
// written whole through a temporary file, and files compared as the system
// resolves them.
#include "driver/output_files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// As many as the kernel follows before it gives ELOOP.
constexpr int MAX_LINK_HOPS = 40;
// The part of a file's name that its temporary file's name repeats.
constexpr std::size_t MAX_TEMPORARY_STEM_BYTES = 100;
constexpr int MAX_TEMPORARY_NAME_TRIES = 100;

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

bool IsFifo(const std::string& name) {
  struct stat status;
  return stat(name.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
}

// Outputs are opened without waiting, then written with waiting: a slow
// reader of a FIFO holds the run back rather than failing it.
void ClearNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) {
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
}

// The directory part and the last component of `path`.
std::pair<std::string, std::string> SplitLast(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    return {".", path};
  }
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Replaces `path` by what it points to when it is a symbolic link; a
// relative link counts from the link's own directory.
bool FollowLink(std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
    return false;
  }
  std::string pointed(PATH_MAX, '\0');
  const ssize_t length = readlink(path.c_str(), pointed.data(), pointed.size());
  if (length <= 0 || static_cast<std::size_t>(length) == pointed.size()) {
    return false;
  }
  pointed.resize(static_cast<std::size_t>(length));
  path = pointed[0] == '/' ? pointed : SplitLast(path).first + "/" + pointed;
  return true;
}

// True when `path` names the file whose status is `file`.
bool IsFileAt(const struct stat& file, const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && status.st_dev == file.st_dev &&
         status.st_ino == file.st_ino;
}

// Temporary files not yet put in place: removed when the process exits, as
// it does after any fault, so that a failed run leaves none behind.
class pending_temporaries {
 public:
  ~pending_temporaries() {
    for (const std::string& path : paths_) {
      unlink(path.c_str());
    }
  }
  void Add(const std::string& path) { paths_.push_back(path); }
  void Forget(const std::string& path) {
    paths_.erase(std::remove(paths_.begin(), paths_.end(), path), paths_.end());
  }

 private:
  std::vector<std::string> paths_;
};

pending_temporaries& PendingTemporaries() {
  static pending_temporaries pending;
  return pending;
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      if (written == 0) {
        errno = EIO;
      }
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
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
  const int flags =
      O_WRONLY | O_CREAT | O_NONBLOCK | (mode == log_open_mode::create_only ? O_EXCL : 0);
  const int fd = open(name.c_str(), flags, 0666);
  if (fd < 0) {
    log_open_result failed = Failure(-1, errno);
    failed.fifo_without_reader = failed.error == ENXIO && IsFifo(name);
    return failed;
  }
  ClearNonBlocking(fd);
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

std::string ResolvedPath(const std::string& name) {
  std::string path = name;
  for (int hop = 0; hop < MAX_LINK_HOPS && FollowLink(path); ++hop) {
  }
  auto [directory, last] = SplitLast(path);
  if (last.empty() || last == "." || last == "..") {
    directory = path;
    last.clear();
  }
  char* resolved = realpath(directory.c_str(), nullptr);
  if (resolved == nullptr) {
    return path;
  }
  std::string result = resolved;
  std::free(resolved);
  if (last.empty()) {
    return result;
  }
  return (result == "/" ? "" : result) + "/" + last;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  const bool a_exists = stat(a.c_str(), &sa) == 0;
  const bool b_exists = stat(b.c_str(), &sb) == 0;
  if (a_exists && b_exists) {
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }
  return a_exists == b_exists && (a == b || ResolvedPath(a) == ResolvedPath(b));
}

whole_file_output::~whole_file_output() {
  Close();
}

// The name is opened as the system resolves it, so that links such as
// /dev/stdout lead where they always do; only a regular file is replaced, and
// only where its resolved path leads to that very file.
whole_file_output::status whole_file_output::Open(const std::string& name) {
  target_ = ResolvedPath(name);
  const int fd = open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENXIO && IsFifo(name)) {
      return status::fifo_without_reader;
    }
    if (errno != ENOENT) {
      return Fail(errno);
    }
    const int error = OpenTemporary(0666, false);
    return error == 0 ? status::opened : Fail(error);
  }
  ClearNonBlocking(fd);
  struct stat existing;
  if (fstat(fd, &existing) != 0 || !S_ISREG(existing.st_mode)) {
    fd_ = fd;  // a device or a FIFO: written in place, never replaced
    return status::opened;
  }
  if (LockHeldElsewhere(fd)) {
    close(fd);
    return status::held_elsewhere;
  }
  held_fd_ = fd;
  // A file that its resolved path does not reach (through a link under /proc)
  // or whose directory takes no new file is written in place, and emptied
  // only when the text is ready.
  const bool replaceable = IsFileAt(existing, target_);
  const int error = replaceable ? OpenTemporary(existing.st_mode & 0777, true) : 0;
  if (!replaceable || ((error == EACCES || error == EPERM) && temporary_.empty())) {
    fd_ = std::exchange(held_fd_, -1);
    empty_first_ = true;
    return status::opened;
  }
  return error == 0 ? status::opened : Fail(error);
}

whole_file_output::status whole_file_output::Fail(int error) {
  error_ = error;
  Close();
  return status::failed;
}

// A new file beside the target, named after it and this process; 0 or the
// reason it cannot be made. A new name takes the mode the umask gives; an
// existing file's mode is kept exactly.
int whole_file_output::OpenTemporary(mode_t mode, bool exact_mode) {
  const auto [directory, last] = SplitLast(target_);
  const std::string stem = directory + "/." + last.substr(0, MAX_TEMPORARY_STEM_BYTES) +
                           ".nbldpc-" + std::to_string(getpid()) + "-";
  for (int attempt = 0; attempt < MAX_TEMPORARY_NAME_TRIES; ++attempt) {
    std::string path = stem + std::to_string(attempt);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      PendingTemporaries().Add(path);
      temporary_ = std::move(path);
      fd_ = fd;
      return exact_mode && fchmod(fd, mode) != 0 ? errno : 0;
    }
    if (errno != EEXIST) {
      return errno;
    }
  }
  return EEXIST;
}

int whole_file_output::Complete(std::string_view text) {
  int error = 0;
  if ((empty_first_ && ftruncate(fd_, 0) != 0) || !WriteAll(fd_, text) ||
      (!temporary_.empty() && fsync(fd_) != 0 && errno != EINVAL)) {
    error = errno;
  }
  const int fd = std::exchange(fd_, -1);
  if (close(fd) != 0 && error == 0) {
    error = errno;
  }
  if (error == 0 && !temporary_.empty()) {
    error = PutInPlace();
  }
  Close();
  return error;
}

// Renames the temporary file over the target. A target that appeared since
// the opening is locked first, so that a log another run took meanwhile is
// not replaced under it.
int whole_file_output::PutInPlace() {
  if (held_fd_ < 0) {
    const int fd = open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      if (LockHeldElsewhere(fd)) {
        close(fd);
        return EWOULDBLOCK;
      }
      held_fd_ = fd;
    }
  }
  if (rename(temporary_.c_str(), target_.c_str()) != 0) {
    return errno;
  }
  PendingTemporaries().Forget(temporary_);
  temporary_.clear();
  return 0;
}

// Closes what is open and removes a temporary file that was not put in place.
void whole_file_output::Close() {
  for (int* fd : {&fd_, &held_fd_}) {
    if (*fd >= 0) {
      close(std::exchange(*fd, -1));
    }
  }
  if (!temporary_.empty()) {
    unlink(temporary_.c_str());
    PendingTemporaries().Forget(temporary_);
    temporary_.clear();
  }
}
