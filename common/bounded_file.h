// The one reader of input files (code files and graph files): a size limit
// that stops endless sources, memory no larger than what is read, and named
// pipes read like files when someone writes into them.
#pragma once

#include <cstddef>
#include <string>

enum class bounded_read_status {
  read,         // `text` holds the whole file
  too_large,    // `text` holds the first limit + 1 bytes
  cannot_open,  // opening failed, or the name is a directory; see `reason`
  no_writer,    // a named pipe that nobody has open for writing
  read_error    // reading failed; see `reason`
};

struct bounded_read {
  bounded_read_status status = bounded_read_status::read;
  std::string text;
  std::string reason;  // the system's text for cannot_open and read_error
};

// Reads the file at `path`, at most limit + 1 bytes of it. The bytes are
// gathered in chunks and joined once, each chunk freed as it is copied, so
// memory never holds much more than the bytes read. A named pipe that has no
// writer within half a second is refused instead of waited on for ever; one
// with a writer is read until the writer closes it.
bounded_read ReadBoundedFile(const std::string& path, std::size_t limit);
