// Process runner for the end-to-end tests: fork, exec, and read the output
// pipes until the child ends or its time is up.
#include "tests/e2e/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace {

// The child's end and the parent's end of one standard stream.
struct stream_ends {
  // -1 stands for no descriptor. A closed stream keeps -1 in both ends, while the file and broken
  // pipe modes set only this one.
  int child = -1;
  int parent = -1;
};

// Runs in the parent before the fork, so a failure here throws into the test instead of ending a
// child. A relative path is therefore resolved against the test program's directory, not the
// child's.
stream_ends PrepareStream(stream_mode mode, const std::string& path) {
  stream_ends ends;
  int fds[2];
  switch (mode) {
    case stream_mode::captured:
      if (pipe(fds) != 0) {
        throw std::runtime_error("pipe failed");
      }
      ends.parent = fds[0];
      ends.child = fds[1];
      break;
    case stream_mode::broken_pipe:
      if (pipe(fds) != 0) {
        throw std::runtime_error("pipe failed");
      }
      close(fds[0]);  // before the fork, so no reader ever exists
      ends.child = fds[1];
      break;
    case stream_mode::file:
      // Without O_CREAT or O_TRUNC the file must already exist and keeps its old content beyond
      // what the child overwrites.
      ends.child = open(path.c_str(), O_WRONLY);
      if (ends.child < 0) {
        throw std::runtime_error("cannot open " + path);
      }
      break;
    case stream_mode::closed:
      break;
  }
  return ends;
}

// Puts `from` on descriptor `to`, or leaves `to` closed when there is none.
void PlaceDescriptor(int from, int to) {
  if (from < 0) {
    close(to);
  } else if (from != to) {
    dup2(from, to);
  }
}

// Runs in the forked child and leaves only through execv or _exit. Unlike exit, _exit neither
// flushes the stdio buffers copied from the test program nor runs its exit handlers. Status 126
// means the directory could not be entered, 127 that the program could not be started.
[[noreturn]] void ExecChild(const std::string& binary, const std::vector<std::string>& arguments,
                            const std::string& directory, const run_options& options, int out_fd,
                            int err_fd) {
  if (chdir(directory.c_str()) != 0) {
    _exit(126);
  }
  // Opened after chdir, so a relative input path counts from the child's directory. A failed open
  // gives -1 as well and leaves standard input closed.
  const int in_fd = options.in_path.empty() ? -1 : open(options.in_path.c_str(), O_RDONLY);
  // Move every source above 2 first, so no placement overwrites another.
  const int sources[3] = {in_fd, out_fd, err_fd};
  int moved[3];
  for (int i = 0; i < 3; ++i) {
    // F_DUPFD with 3 returns the lowest free descriptor from 3 up. If out_fd were 0, placing
    // standard input on 0 would otherwise destroy it before it reached 1.
    moved[i] = sources[i] < 0 ? -1 : fcntl(sources[i], F_DUPFD, 3);
  }
  for (int i = 0; i < 3; ++i) {
    PlaceDescriptor(moved[i], i);
  }
  for (int i = 0; i < 3; ++i) {
    for (int fd : {sources[i], moved[i]}) {
      // Descriptors 0 to 2 now hold the placed streams and must stay open. The spare copies go, so
      // that a pipe's write end lives on only as the child's standard stream.
      if (fd > 2) {
        close(fd);
      }
    }
  }
  if (options.address_space_bytes > 0) {
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.address_space_bytes);
    setrlimit(RLIMIT_AS, &limit);
  }
  // An ignored signal stays ignored across exec, so the default action is restored for the program
  // to start with.
  signal(SIGPIPE, SIG_DFL);
  std::vector<char*> argv;
  const std::string& name = options.program_name.empty() ? binary : options.program_name;
  argv.push_back(const_cast<char*>(name.c_str()));
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  execv(binary.c_str(), argv.data());
  _exit(127);
}

// Reads the captured pipes to their ends, so neither can fill up and block
// the child; gives up when the deadline passes (timeout 0: none). Returns
// false on a timeout.
bool DrainPipes(int out_fd, int err_fd, process_result& result, int timeout_seconds) {
  // poll skips negative descriptors and reports no events for them, so a stream that is not
  // captured needs no case of its own.
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* targets[2] = {&result.out, &result.err};
  int open_count = (out_fd >= 0) + (err_fd >= 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  char buffer[65536];
  while (open_count > 0) {
    int wait_ms = -1;
    if (timeout_seconds > 0) {
      // The time left is worked out anew on each pass, so steady output cannot extend the
      // deadline. When poll itself times out, no descriptor is ready and the next pass returns
      // false here.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        return false;
      }
      wait_ms = static_cast<int>(left.count());
    }
    if (poll(fds, 2, wait_ms) < 0) {
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A closed write end may show as POLLHUP without POLLIN. Data still in the pipe is read
      // first, and only a read without data retires the descriptor.
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
        ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          targets[i]->append(buffer, static_cast<size_t>(n));
        } else {
          close(fds[i].fd);
          fds[i].fd = -1;
          --open_count;
        }
      }
    }
  }
  return true;
}

// Waits for the child, within the deadline when there is one.
void AwaitChild(pid_t pid, int timeout_seconds, process_result& result) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs. Without a timeout it blocks until
  // the child ends, so the loop body is not entered.
  while (waitpid(pid, &status, timeout_seconds > 0 ? WNOHANG : 0) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // SIGKILL cannot be caught, so this blocking wait soon reaps the child and fills in the
      // status decoded below.
      waitpid(pid, &status, 0);
      result.timed_out = true;
      break;
    }
    usleep(2000);
  }
  // An exit with status 3 gives 3 and signal 0; a death by SIGKILL gives -1 and signal 9.
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.term_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

void CloseIfOpen(int fd) {
  if (fd >= 0) {
    close(fd);
  }
}

}  // namespace

process_result RunProcess(const std::string& binary, const std::vector<std::string>& arguments,
                          const std::string& directory, const run_options& options) {
  const stream_ends out = PrepareStream(options.out, options.out_path);
  const stream_ends err = PrepareStream(options.err, options.err_path);
  pid_t pid = fork();
  if (pid == 0) {
    CloseIfOpen(out.parent);
    CloseIfOpen(err.parent);
    ExecChild(binary, arguments, directory, options, out.child, err.child);
  }
  // The parent must drop its copies of the write ends before draining, or the pipes would never
  // report their end.
  CloseIfOpen(out.child);
  CloseIfOpen(err.child);
  process_result result;
  if (!DrainPipes(out.parent, err.parent, result, options.timeout_seconds)) {
    // Set here because AwaitChild may find the killed child already dead and then leaves the flag
    // alone. It still has to reap the child.
    result.timed_out = true;
    kill(pid, SIGKILL);
    CloseIfOpen(out.parent);
    CloseIfOpen(err.parent);
  }
  AwaitChild(pid, options.timeout_seconds, result);
  return result;
}

process_result RunProcess(const std::string& binary, const std::vector<std::string>& arguments,
                          const std::string& directory, const std::string& program_name,
                          const std::string& stderr_path) {
  run_options options;
  options.program_name = program_name;
  if (!stderr_path.empty()) {
    options.err = stream_mode::file;
    options.err_path = stderr_path;
  }
  return RunProcess(binary, arguments, directory, options);
}

temp_directory::temp_directory() : path_(testing::TempDir() + "nbldpc_e2e_XXXXXX") {
  // mkdtemp replaces the six X characters in place, so path_ holds the real name afterwards.
  if (mkdtemp(path_.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
}

temp_directory::~temp_directory() {
  // The error_code overload reports failures through its argument, which keeps a failed removal
  // from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// A file that cannot be opened gives "", the same as an empty one; FileExists tells a missing file
// apart.
std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFileText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// True for a directory too, and a symbolic link counts by its target.
bool FileExists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}
