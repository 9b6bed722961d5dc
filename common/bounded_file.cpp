// Reading an input file whole within a size limit and without blocking on a
// named pipe that has no writer.
#include "common/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t CHUNK_BYTES = std::size_t{1} << 20;

// The chunks read so far; the last one may have room left.
struct chunk_list {
  std::vector<std::string> chunks;
  std::size_t filled_in_last = 0;
  std::size_t total = 0;

  // Room for up to `wanted` more bytes at the end of the last chunk.
  char* Room(std::size_t wanted, std::size_t& room) {
    if (chunks.empty() || filled_in_last == chunks.back().size()) {
      chunks.emplace_back(std::max(wanted, std::size_t{1}), '\0');
      filled_in_last = 0;
    }
    room = std::min(wanted, chunks.back().size() - filled_in_last);
    return chunks.back().data() + filled_in_last;
  }
  void Filled(std::size_t bytes) {
    filled_in_last += bytes;
    total += bytes;
  }
  std::string Join() {
    if (chunks.empty()) {
      return {};
    }
    chunks.back().resize(filled_in_last);
    if (chunks.size() == 1) {
      return std::move(chunks.front());
    }
    std::string text;
    text.reserve(total);
    for (std::string& chunk : chunks) {
      text += chunk;
      std::string().swap(chunk);
    }
    return text;
  }
};

// One read into the chunks; the count read, 0 at the end, -1 on an error
// other than an interruption.
ssize_t ReadSome(int fd, chunk_list& chunks, std::size_t wanted) {
  std::size_t room = 0;
  char* at = chunks.Room(wanted, room);
  for (;;) {
    const ssize_t got = read(fd, at, room);
    if (got >= 0) {
      chunks.Filled(static_cast<std::size_t>(got));
      return got;
    }
    if (errno != EINTR) {
      return -1;
    }
  }
}

bounded_read Failure(bounded_read_status status, int error) {
  bounded_read result;
  result.status = status;
  result.reason = std::strerror(error);
  return result;
}

// How long a named pipe may go without a writer before it is refused, and
// how often it is looked at meanwhile: a writer that opens it without
// blocking can only do so once it is open for reading.
constexpr int WRITER_WAIT_MS = 500;
constexpr int WRITER_POLL_MS = 10;

// A named pipe has a writer when a read, not waiting, finds data or would
// have to wait; with no writer it reads as ended.
bool PipeHasWriter(int fd, chunk_list& chunks, std::size_t limit, bool& failed) {
  for (int waited = 0;; waited += WRITER_POLL_MS) {
    const ssize_t got = ReadSome(fd, chunks, std::min(CHUNK_BYTES, limit + 1));
    failed = got < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
    if (got != 0 || waited >= WRITER_WAIT_MS) {
      return got != 0;
    }
    usleep(WRITER_POLL_MS * 1000);
  }
}

}  // namespace

bounded_read ReadBoundedFile(const std::string& path, std::size_t limit) {
  // Not blocking in open: a named pipe without a writer would wait for one.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return Failure(bounded_read_status::cannot_open, errno);
  }
  struct stat status {};
  const bool known = fstat(fd, &status) == 0;
  if (known && S_ISDIR(status.st_mode)) {
    close(fd);
    return Failure(bounded_read_status::cannot_open, EISDIR);
  }
  chunk_list chunks;
  if (known && S_ISFIFO(status.st_mode)) {
    bool failed = false;
    if (!PipeHasWriter(fd, chunks, limit, failed)) {
      close(fd);
      bounded_read result;
      result.status = bounded_read_status::no_writer;
      return result;
    }
    if (failed) {
      const int error = errno;
      close(fd);
      return Failure(bounded_read_status::read_error, error);
    }
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) {
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  // A regular file is read into one chunk of its size, and one byte more to
  // see its end.
  std::size_t next = CHUNK_BYTES;
  if (known && S_ISREG(status.st_mode)) {
    next = std::min(static_cast<std::size_t>(status.st_size), limit) + 1;
  }
  while (chunks.total <= limit) {
    const ssize_t got = ReadSome(fd, chunks, std::min(next, limit + 1 - chunks.total));
    if (got < 0) {
      const int error = errno;
      close(fd);
      return Failure(bounded_read_status::read_error, error);
    }
    if (got == 0) {
      break;
    }
    next = CHUNK_BYTES;
  }
  close(fd);
  bounded_read result;
  result.status = chunks.total > limit ? bounded_read_status::too_large : bounded_read_status::read;
  result.text = chunks.Join();
  return result;
}
