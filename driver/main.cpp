// Entry point of nbldpc.
#include "driver/simulation.h"

int main(int argc, char** argv) {
  return RunNbldpc(argc, argv);
}
