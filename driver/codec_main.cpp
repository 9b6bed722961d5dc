// Entry point of nbldpc-codec.
#include "driver/codec_program.h"
#include "driver/output_files.h"

int main(int argc, char** argv) {
  OpenMissingStandardDescriptors();
  return RunCodec(argc, argv);
}
