// The files the report goes to: the three standard descriptors made safe to
// write, and the log file opened under an exclusive lock.
#pragma once

#include <cstdio>
#include <string>

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file opened later takes the place of standard input, output or error.
void OpenMissingStandardDescriptors();

enum class log_open_mode {
  replace,      // create the file, or empty an existing one once it is locked
  create_only,  // create the file; an existing name is left alone
};

struct log_open_result {
  std::FILE* file = nullptr;    // the locked, empty log file, or none
  int error = 0;                // errno of the failed step when there is no file
  bool held_elsewhere = false;  // another process holds the lock
};

// Opens `name` for writing without truncating it and, when it is a regular
// file, takes an exclusive, non-blocking flock on it and only then empties
// it, so a log that another run is writing is never touched. Devices and
// FIFOs are used as they are; file systems without flock are used unlocked.
// In create_only mode an existing name gives no file and EEXIST.
log_open_result OpenLockedLog(const std::string& name, log_open_mode mode);
