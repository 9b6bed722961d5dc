// nbldpc with its clock fixed at 2026-01-01 00:00:00 UTC, for golden
// end-to-end outputs: the default seed, every graph reseed and every progress
// line's time then repeat exactly. Test-only; never installed.
#include "common/clock.h"
#include "driver/simulation.h"

int main(int argc, char** argv) {
  FixCalendarTime(1767225600);
  return RunNbldpc(argc, argv);
}
