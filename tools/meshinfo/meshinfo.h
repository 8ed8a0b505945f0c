// meshinfo FILE.3ds: what the converter will take from a 3DS file, and the scale divisor that
// makes the first object (the one the packer keeps) as large on the viewer's screen as its
// 16-bit arithmetic allows.
//
// The file is read by the converter's own chunk walk, so the objects, their order, names and
// counts are exactly the converter's; the stored coordinates at a candidate scale come from the
// converter's own scaling and centring, so the printed scale is checked on the very integers the
// converter will write.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/tool_error.h"
#include "platform/console.h"
#include "platform/files.h"

namespace kxl::meshinfo {

// What `meshinfo --help` prints, naming the program as it runs and the commands beside it.
std::string meshinfo_usage();

// Every coefficient row of the viewer's 8.8 rotation is at most this long (the largest over
// all 1024^3 angle triples is 1.0196), so a rotated coordinate of a vertex at distance r from
// the origin lies within kRotationGain r + kRotationSlack: the four products of the
// two-multiplication form each drop a fraction, together less than 2.
inline constexpr double kRotationGain = 1.02;
inline constexpr double kRotationSlack = 2.0;

// The view (where the object stands, the focal factor, the depths drawn) is the viewer's own,
// from common/viewer_contract.h. The object's diameter face-on that we aim for, as a part of the
// view:
inline constexpr double kTargetFill = 0.70;

// What bounds the first object's radius in stored units (8.8, after centring).
enum class Bound { target_fill, depth, set_up, projection, position, none };

struct RadiusBound {
  Bound bound;
  double radius;  // the largest radius in stored units this bound allows
};

// The target radius and the three limits a freely turning object must keep; the smallest one
// decides the scale (unless the object lies so far from its origin that the 16-bit range of the
// coordinates before centring needs a larger divisor).
std::array<RadiusBound, 4> radius_bounds();
std::string describe(Bound bound);
// The largest part of the view a freely turning object may fill face-on: one half.
double largest_fill();

struct ObjectSummary {
  std::string name;
  std::uint16_t vertex_count = 0;
  std::uint16_t face_count = 0;
  std::array<float, 3> raw_min{}, raw_max{};
};

struct SkippedBlock {
  std::string name;  // the object block the light or camera dropped
  bool camera = false;
};

struct Report {
  std::vector<ObjectSummary> objects;  // in the converter's order, slot 1 first
  std::vector<SkippedBlock> skipped;   // in file order
  std::string scale_text;              // as printed, and as the converter will parse it
  double scale = 0.0;
  double stored_radius = 0.0;  // of the first object at that scale, after centring
  double raw_radius = 0.0;     // the same in the file's own units, about the box centre
  Bound decided_by = Bound::none;
  double fill = 0.0;  // the first object's face-on diameter at depth 2000 over the view
  std::vector<std::string> warnings;
  // The converter's reason when it refuses the file at that scale (a later object it cannot
  // take there); the preparation, which merges the objects, goes on without it.
  std::optional<std::string> converter_refusal;
};

// The report; a file that cannot be read or sized throws ToolError with a message that names it.
Report inspect(FileSystem& files, std::string_view path);

// The lines meshinfo prints for a report.
std::string format_report(std::string_view path, const Report& report);

// The report's lines for the .3ds at `path`. Throws ToolError as inspect does, and with the
// converter's reason when it refuses the file at the scale found: meshinfo prints no scale the
// converter would not take.
std::string three_ds_report(FileSystem& files, std::string_view path);

// meshinfo's one line for a failure, "meshinfo: ..." under the name it runs as.
std::string failure_line(const ToolError& error);

// The .3ds part of the program: `args` are the arguments after the program name. Prints the
// report on standard output, or only the failure's line on standard error and returns its exit
// code (1).
int run_meshinfo(std::span<const std::string_view> args, FileSystem& files, Console& console);

}  // namespace kxl::meshinfo
