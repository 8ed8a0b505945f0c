#include "common/system_errors.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace kxl {
namespace {

// Reports give Linux's numbers and texts whatever the host numbers its errors as (the web
// toolchain's ENOENT is 44).
TEST(SystemErrors, LinuxNumbersAndTextsForTheHostsErrors) {
  struct Case {
    int host;
    int linux_number;
    const char* text;
  };
  constexpr Case kCases[] = {
      {ENOENT, 2, "No such file or directory"}, {EIO, 5, "Input/output error"},
      {EBADF, 9, "Bad file descriptor"},        {ENOMEM, 12, "Cannot allocate memory"},
      {EACCES, 13, "Permission denied"},        {EISDIR, 21, "Is a directory"},
      {ENOSPC, 28, "No space left on device"},  {EROFS, 30, "Read-only file system"},
      {ENAMETOOLONG, 36, "File name too long"}, {EDQUOT, 122, "Disk quota exceeded"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(linux_error_number(c.host), c.linux_number);
    EXPECT_EQ(system_error_text(c.host), c.text);
  }
}

// The file calls' own refusals keep their numbers and read as their words on every host.
TEST(SystemErrors, RefusalsOfOurOwnHaveTheirWords) {
  EXPECT_EQ(system_error_text(kErrorNotRegularFile), "not a regular file");
  EXPECT_EQ(system_error_text(kErrorNotWritableKind), "not a regular file or a character device");
  EXPECT_EQ(linux_error_number(kErrorNotRegularFile), kErrorNotRegularFile);
  EXPECT_EQ(linux_error_number(kErrorNotWritableKind), kErrorNotWritableKind);
}

}  // namespace
}  // namespace kxl
