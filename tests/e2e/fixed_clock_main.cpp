// nbldpc with its clock fixed at 2026-01-01 00:00:00 UTC, for golden
// end-to-end outputs: the default seed, every graph reseed and every progress
// line's time then repeat exactly. Built a second time with the decoder's
// portable kernels forced. Test-only; never installed.
#include "common/clock.h"
#include "decoder/decoder.h"
#include "driver/simulation.h"

int main(int argc, char** argv) {
  FixCalendarTime(1767225600);
#if defined(NBLDPC_FORCE_PORTABLE_KERNELS)
  return RunNbldpc(argc, argv, kernel_set::portable);
#else
  return RunNbldpc(argc, argv);
#endif
}
