// packer: turns "zarvok.dcc" into "test.kvx" in the current directory. No arguments.
#include "packer/packer.h"

int main() {
  kxl::PosixFileSystem files;
  kxl::StandardConsole console;
  kxl::ExtendedMemory memory;
  return kxl::run_packer(files, console, memory);
}
