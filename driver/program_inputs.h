// What a program reads before its header: the code file. Every fault ends
// the process through the fault door.
#pragma once

#include <string>

// The whole code file, read up to a size limit: an endless source such as
// /dev/zero is refused instead of read forever; a FIFO with a writer is read
// like a file, one without a writer is refused.
std::string ReadCodeFile(const std::string& name);
