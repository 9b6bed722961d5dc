// The calendar clock: the one door through which the system reads the time,
// so tests can fix it.
#pragma once

#include <ctime>

// The current calendar time in seconds, from time(), or the fixed time when
// one has been set.
std::time_t CalendarTime();

// The local-time text of `t` as ctime() gives it: 24 characters and a line
// end. A time that ctime() cannot render gives "?\n". The zone's rules are
// read once per process; the text lives in a buffer of the calling thread,
// valid until its next call.
const char* CalendarTimeText(std::time_t t);

// Makes CalendarTime() return `t` from now on. For tests and the test-only
// fixed-clock executable; the shipped program never calls it.
void FixCalendarTime(std::time_t t);
