// Reading of the mapping line of a code description file: the field size q
// and the channel level of each of the q symbols.
#include "code/mapping.h"

#include "code/number_scanner.h"
#include "common/fatal.h"
#include "common/report.h"

// Reads q, then levels[0 .. q-1]. A q above MAX_Q would overrun `levels`, and
// a q below 2 gives no field at all, so both end the process before any level
// is read.
void mapping::GetFromFile(std::istream& in) {
  ReadInteger(in, q);
  if (q > MAX_Q) {
    Fail("q exceeds MAX_Q in mapping:GetFromFile\n");
  }
  if (q < 2) {
    Fail("q below 2 in mapping:GetFromFile (q = ", q, ")\n");
  }
  for (int s = 0; s < q; s++) {
    ReadReal(in, levels[s]);
  }
}
