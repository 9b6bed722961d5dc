// What a program reads before its header: the code file, the channel and its
// parameter. Every fault ends the process through the fault door.
#pragma once

#include <memory>
#include <string>

#include "channel/channel.h"

// The whole code file, read up to a size limit: an endless source such as
// /dev/zero is refused instead of read forever, and a FIFO is read like a file.
std::string ReadCodeFile(const std::string& name);

// The channel parameter as "%lf" scans it; it must be a finite number.
double ScanChannelParameter(const char* text);

// The channel named by `letter` ('B', 'G' or 'I') with its parameter set
// from `parameter`; any other letter is "Invalid channel selection". The
// binary-image channel takes its bits per symbol from q and its noise from
// the code's rate.
std::unique_ptr<Channel> CreateChannel(char letter, const char* parameter, int q, double rate);

// Plain sum of the weights before the first degree of -1.
double SumOfWeights(const int* degrees, const double* weights);
