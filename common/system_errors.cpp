// Error numbers and texts: the system's own on Linux, a table of Linux's on the web.
#include "common/system_errors.h"

#include <cerrno>
#include <system_error>

namespace kxl {

namespace {

// Null for a number that is the system's.
const char* refusal_text(int error) {
  // The numbers 1000 and 1001 lie past every errno value, so a match here cannot hide an error of
  // the system's.
  switch (error) {
    case kErrorNotRegularFile:
      return "not a regular file";
    case kErrorNotWritableKind:
      return "not a regular file or a character device";
    default:
      return nullptr;
  }
}

}  // namespace

#if defined(__EMSCRIPTEN__)

namespace {

// One translation: `host` is the search key, the other two fields are what gets reported. The key
// is written as the errno macro, so it follows the toolchain's own numbering, while Linux's number
// is spelled out: an ENOENT of 44 comes out as 2.
struct LinuxError {
  int host;  // the toolchain's value of the name
  int linux_number;
  const char* text;
};

// The errors a file operation can give, with Linux's numbers and glibc's texts.
constexpr LinuxError kLinuxErrors[] = {
    {EPERM, 1, "Operation not permitted"},
    {ENOENT, 2, "No such file or directory"},
    {EINTR, 4, "Interrupted system call"},
    {EIO, 5, "Input/output error"},
    {ENXIO, 6, "No such device or address"},
    {EBADF, 9, "Bad file descriptor"},
    {EAGAIN, 11, "Resource temporarily unavailable"},
    {ENOMEM, 12, "Cannot allocate memory"},
    {EACCES, 13, "Permission denied"},
    {EFAULT, 14, "Bad address"},
    {EBUSY, 16, "Device or resource busy"},
    {EEXIST, 17, "File exists"},
    {EXDEV, 18, "Invalid cross-device link"},
    {ENODEV, 19, "No such device"},
    {ENOTDIR, 20, "Not a directory"},
    {EISDIR, 21, "Is a directory"},
    {EINVAL, 22, "Invalid argument"},
    {ENFILE, 23, "Too many open files in system"},
    {EMFILE, 24, "Too many open files"},
    {ETXTBSY, 26, "Text file busy"},
    {EFBIG, 27, "File too large"},
    {ENOSPC, 28, "No space left on device"},
    {ESPIPE, 29, "Illegal seek"},
    {EROFS, 30, "Read-only file system"},
    {EMLINK, 31, "Too many links"},
    {ENAMETOOLONG, 36, "File name too long"},
    {ENOSYS, 38, "Function not implemented"},
    {ENOTEMPTY, 39, "Directory not empty"},
    {ELOOP, 40, "Too many levels of symbolic links"},
    {EOVERFLOW, 75, "Value too large for defined data type"},
    {ENOTSUP, 95, "Operation not supported"},
    {ESTALE, 116, "Stale file handle"},
    {EDQUOT, 122, "Disk quota exceeded"},
    {ECANCELED, 125, "Operation canceled"},
};

// A plain search by the toolchain's value. Null means the table has no such error, and both
// callers then need their own fallback.
const LinuxError* find_linux_error(int error) {
  for (const LinuxError& entry : kLinuxErrors) {
    if (entry.host == error) return &entry;
  }
  return nullptr;
}

}  // namespace

// A number without an entry comes back unchanged. That covers 0 and also the refusals, so 1000
// stays 1000.
int linux_error_number(int error) {
  const LinuxError* entry = find_linux_error(error);
  return entry != nullptr ? entry->linux_number : error;
}

// The refusals are asked first, because neither the table nor the standard library knows them. An
// error missing from the table falls back to the toolchain's own wording.
std::string system_error_text(int error) {
  if (const char* text = refusal_text(error)) return text;
  const LinuxError* entry = find_linux_error(error);
  return entry != nullptr ? entry->text : std::generic_category().message(error);
}

#else

// Here the host's numbers are already the ones to report, so nothing is translated.
int linux_error_number(int error) { return error; }

// generic_category takes its text from the C library; only the refusals, which that library cannot
// word, are answered before it.
std::string system_error_text(int error) {
  if (const char* text = refusal_text(error)) return text;
  return std::generic_category().message(error);
}

#endif

}  // namespace kxl
