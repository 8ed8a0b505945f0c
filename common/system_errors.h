// The system's error numbers and their texts as the programs report them: Linux's numbers and
// the GNU C library's texts, on every host. On Linux both are the system's own; the web
// toolchain numbers its errors differently (its ENOENT is 44) and words some texts differently,
// so there they are translated, and a report reads the same in the page as on Linux.
#pragma once

#include <string>

namespace kxl {

// Linux's number for the host's errno value `error`; the host's own number when it has none.
int linux_error_number(int error);

// The text Linux gives for the host's errno value `error` ("No such file or directory").
std::string system_error_text(int error);

}  // namespace kxl
