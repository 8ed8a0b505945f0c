// thumbnailer -s SIZE INPUT OUTPUT: the PNG a file manager shows for a model, as the desktop's
// thumbnailer entries run it (share/thumbnailers/korvander.thumbnailer).
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/parse_number.h"
#include "common/same_file.h"
#include "common/shown_text.h"
#include "common/system_errors.h"
#include "common/tool_error.h"
#include "platform/command_line.h"
#include "platform/files.h"
#include "platform/program_name.h"
#include "platform/replaced_file.h"
#include "tools/collection/thumbnail.h"

namespace {

// Turns one command line into one PNG on disk. The arguments are checked first, and a mistake
// there ends in the usage text and exit code 2 before any file is looked at. The model is then
// rendered in a child process under time and memory limits, and the finished PNG bytes come back
// in memory. Only after that is OUTPUT touched, so a failed render leaves it as it was. Failures
// past the argument checks travel as ToolError, which carries the exit code.
std::string usage() {
  return "usage: " + kxl::program_name("thumbnailer") +
         " -s SIZE INPUT OUTPUT\n"
         "Writes OUTPUT, a PNG of at most SIZE x SIZE pixels (1 to " +
         std::to_string(kxl::collection::kLargestSide) +
         "), of the model INPUT (a path or a\n"
         "file:// address) turning over the sample picture: the viewer's own frame at the angles\n"
         "of its run that show the most of the model. From 256 up each frame pixel is a square of\n"
         "whole pixels; below, the frame is scaled down. A file it cannot show is refused with\n"
         "exit code 1 and nothing written. The whole of the work gets " +
         std::to_string(kxl::collection::kThumbnailLimits.time.count()) + " s (" +
         kxl::collection::kThumbnailTimeSetting +
         "=SECONDS\n"
         "sets another time) and " +
         std::to_string(kxl::collection::kThumbnailLimits.memory_bytes >> 20) +
         " MB of memory. Exit code 2 for wrong arguments.\n";
}

// Thunar's tumbler makes OUTPUT itself, empty, and reads the picture through the descriptor it
// keeps open: a new file renamed over the name would never reach it. An empty regular file is
// therefore written where it is (and emptied again on a failure); any other OUTPUT is replaced
// as every output of ours is, whole or not at all.
int write_output(const std::string& path, const std::vector<std::uint8_t>& png) {
  kxl::FileSystem& files = kxl::host_files();
  struct stat facts {};
  // lstat looks at the name itself, so a symbolic link, even one to an empty file, fails the
  // regular-file test and takes the replacement path below.
  if (::lstat(path.c_str(), &facts) == 0 && S_ISREG(facts.st_mode) && facts.st_size == 0) {
    kxl::FileHandle handle = 0;
    if (const int error = files.create(path, handle)) return error;
    std::size_t stored = 0;
    int error = files.write(handle, png, stored);
    // A short write may come without an error code; reporting it as a full disk keeps a cut-off
    // PNG from counting as success.
    if (error == 0 && stored != png.size()) error = ENOSPC;
    // The handle is closed even after a failed write, but a close error is reported only when
    // nothing failed earlier.
    if (const int closed = files.close(handle); error == 0) error = closed;
    if (error != 0 && files.create(path, handle) == 0) static_cast<void>(files.close(handle));
    return error;
  }
  kxl::ReplaceFailure failure;
  return kxl::replace_file(files, path, png, failure);
}

// Returns the exit code so that a caller can report and leave in one statement.
int wrong(const std::string& why) {
  std::fprintf(stderr, "%s: %s\n%s", kxl::program_name("thumbnailer").c_str(), why.c_str(),
               usage().c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  kxl::set_program_name(argv[0]);
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  // Tested before the options are parsed, so a request for help succeeds even beside faulty
  // arguments.
  if (kxl::asks_for_help(arguments)) {
    std::fputs(usage().c_str(), stdout);
    return 0;
  }
  // 0 stands for "no size given", which works because an explicit 0 is refused below.
  std::size_t side = 0;
  std::vector<std::string_view> files;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "-s" || arguments[i] == "--size") {
      if (i + 1 == arguments.size()) return wrong("-s needs a size");
      const kxl::WholeNumber number =
          kxl::parse_whole_number(arguments[i + 1], kxl::collection::kLargestSide);
      if (number.reading != kxl::WholeNumber::Reading::number || number.value == 0) {
        return wrong("-s takes a size from 1 to " + std::to_string(kxl::collection::kLargestSide) +
                     ", not " + kxl::quoted(arguments[i + 1]));
      }
      // A repeated -s overrides the earlier one.
      side = number.value;
      // Steps over the value: in "-s 128 a b" the loop goes on at "a" rather than taking 128 as a
      // file.
      ++i;
    } else if (arguments[i].starts_with("-") && arguments[i] != "-") {
      return wrong("unknown option " + kxl::quoted(arguments[i]));
    } else {
      // A lone "-" also lands here, as an ordinary file name.
      files.push_back(arguments[i]);
    }
  }
  if (side == 0) return wrong("-s SIZE is missing");
  if (files.size() != 2) return wrong("an INPUT and an OUTPUT are needed");
  const std::string name = kxl::program_name("thumbnailer");
  try {
    const kxl::ChildLimits limits = kxl::limits_of_setting(
        kxl::collection::kThumbnailTimeSetting, std::getenv(kxl::collection::kThumbnailTimeSetting),
        kxl::collection::kThumbnailLimits);
    const std::string input = kxl::collection::path_of_input(files[0]);
    const std::string output(files[1]);
    // Checked before any work, since writing the PNG over the model would destroy it.
    if (kxl::is_same_file(input, output)) {
      throw kxl::ToolError("the output " + kxl::quoted(output) + " is the model itself");
    }
    kxl::collection::Thumbnail thumbnail;
    try {
      thumbnail = kxl::collection::make_thumbnail_in_child(input, side, limits);
    } catch (const kxl::ToolError& error) {
      // Puts the model's path before the message and keeps the original exit code.
      throw kxl::ToolError(kxl::printable(input) + ": " + error.what(), error.exit_code());
    }
    if (const int error = write_output(output, thumbnail.png)) {
      throw kxl::ToolError("cannot write " + kxl::quoted(output) + ": " +
                           kxl::system_error_text(error));
    }
    return 0;
  } catch (const kxl::ToolError& error) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), error.what());
    return error.exit_code();
  }
}
