// Process runner for the end-to-end tests: fork, exec, and read both output
// pipes until the child ends.
#include "tests/e2e/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace {

[[noreturn]] void ExecChild(const std::string& binary, const std::vector<std::string>& arguments,
                            const std::string& directory, const std::string& program_name,
                            int out_fd, int err_fd, const std::string& stderr_path) {
  if (chdir(directory.c_str()) != 0) {
    _exit(126);
  }
  int null_fd = open("/dev/null", O_RDONLY);
  dup2(null_fd, 0);
  dup2(out_fd, 1);
  if (stderr_path.empty()) {
    dup2(err_fd, 2);
  } else {
    int file_fd = open(stderr_path.c_str(), O_WRONLY);
    dup2(file_fd, 2);
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program_name.empty() ? binary.c_str() : program_name.c_str()));
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  execv(binary.c_str(), argv.data());
  _exit(127);
}

// Reads both pipes to their ends, so neither can fill up and block the child.
void DrainPipes(int out_fd, int err_fd, process_result& result) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* targets[2] = {&result.out, &result.err};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      break;
    }
    for (int i = 0; i < 2; ++i) {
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
}

}  // namespace

process_result RunProcess(const std::string& binary, const std::vector<std::string>& arguments,
                          const std::string& directory, const std::string& program_name,
                          const std::string& stderr_path) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
    throw std::runtime_error("pipe failed");
  }
  pid_t pid = fork();
  if (pid == 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    ExecChild(binary, arguments, directory, program_name, out_pipe[1], err_pipe[1], stderr_path);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  process_result result;
  DrainPipes(out_pipe[0], err_pipe[0], result);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.peak_resident_kib = usage.ru_maxrss;
  return result;
}

temp_directory::temp_directory() : path_(testing::TempDir() + "nbldpc_e2e_XXXXXX") {
  if (mkdtemp(path_.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
}

temp_directory::~temp_directory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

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

bool FileExists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}
