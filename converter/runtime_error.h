// The converter's run-time error stops: a ToolError whose exit code is the stop's number and
// whose message is a plain explanation of which file and what went wrong. Thrown where the
// failure is found and caught once by run_converter, which reports it on standard error.
#pragma once

#include <string>

#include "common/tool_error.h"

namespace kxl::converter {

// Numbers of the stops. System errors (open, create, read, write, close) carry Linux's errno
// value instead (file_error_stop), which lies in 1..133 and so never meets these.
inline constexpr int kErrorReadPastEnd = 100;
inline constexpr int kErrorShortWrite = 101;
inline constexpr int kErrorDivisionByZero = 200;
inline constexpr int kErrorOutOfMemory = 203;
inline constexpr int kErrorInvalidCoordinate = 207;
// Input the chunk walk cannot take soundly.
inline constexpr int kErrorChunkTooShort = 150;        // a skipped chunk's length below 6
inline constexpr int kErrorNoCurrentObject = 151;      // a list, light or camera before any object
inline constexpr int kErrorTooManyObjects = 152;       // more than 1000 object blocks in use
inline constexpr int kErrorFaceIndexOutOfRange = 153;  // a face names a vertex the object lacks
// A command line the converter refuses before it writes anything.
inline constexpr int kErrorOutputIsInput = 154;  // OUT names the same file as IN
// The file system's own refusals (common/system_errors.h), which have no Linux number.
inline constexpr int kErrorInputNotRegular = 155;    // IN is a pipe, a device, ...
inline constexpr int kErrorOutputNotWritable = 156;  // OUT is a block device, a pipe or a socket

// The stop number of a failed file call: Linux's errno value, or the stop of a refusal.
int file_error_stop(int error);

// Throws the stop with this number.
[[noreturn]] void stop(int number, const std::string& explanation);

// "Runtime error N: explanation" and a line break.
std::string runtime_error_report(const ToolError& error);

}  // namespace kxl::converter
