// A library that does something the moment it is loaded, before any entry of it is looked for:
// it leaves the file "module_constructor_ran" in the working directory. It has no entry, so the
// loader refuses it, but only after loading it.
#include <fcntl.h>
#include <unistd.h>

__attribute__((constructor)) static void leave_a_mark() {
  const int file = ::open("module_constructor_ran", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (file >= 0) ::close(file);
}
