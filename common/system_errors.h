// The system's error numbers and their texts as the programs report them: Linux's numbers and
// the GNU C library's texts, on every host. On Linux both are the system's own; the web
// toolchain numbers its errors differently (its ENOENT is 44) and words some texts differently,
// so there they are translated, and a report reads the same in the page as on Linux.
#pragma once

#include <string>

namespace kxl {

// The file calls' own refusals (platform/files.h), numbered past every errno value of Linux
// (1..133) and of the web toolchain, and worded by system_error_text as the system's are.
// An input that is not a plain file: a pipe would wait for a writer, a device never ends.
inline constexpr int kErrorNotRegularFile = 1000;
// An output that is a block device, a pipe or a socket: none is a file to put in place.
inline constexpr int kErrorNotWritableKind = 1001;

// Linux's number for the host's errno value `error`; the host's own number when it has none
// (and the refusals above keep theirs).
int linux_error_number(int error);

// The text Linux gives for the host's errno value `error` ("No such file or directory"), or
// the refusal's ("not a regular file").
std::string system_error_text(int error);

}  // namespace kxl
