// Reading of the mapping line of a code description file: the field size q
// and the channel level of each of the q symbols.
#include "code/mapping.h"

#include "code/ensemble_checks.h"
#include "code/number_scanner.h"
#include "common/fatal.h"
#include "common/report.h"

// Reads q, then levels[0 .. q-1]. A q above MAX_Q would overrun `levels`, and
// a q below 2 gives no field at all, so both end the process before any level
// is read; the one above MAX_Q with the refusal of every field that does not
// decode.
void mapping::GetFromFile(std::istream& in) {
  ReadInteger(in, q);
  if (q > MAX_Q) {
    CheckFieldDecodes(q);
  }
  if (q < 2) {
    Fail("q below 2 in mapping:GetFromFile (q = ", q, ")\n");
  }
  for (int s = 0; s < q; s++) {
    ReadReal(in, levels[s]);
  }
}
