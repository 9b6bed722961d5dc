// What a program reads before its header: the code file. Every fault ends
// the process through the fault door.
#pragma once

#include <string>

// The whole code file, read up to a size limit: an endless source such as
// /dev/zero is refused instead of read forever, and a FIFO is read like a file.
std::string ReadCodeFile(const std::string& name);
