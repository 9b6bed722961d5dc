// Entry point of nbldpc-de.
#include "driver/density_evolution_program.h"

int main(int argc, char** argv) {
  return RunNbldpcDe(argc, argv);
}
