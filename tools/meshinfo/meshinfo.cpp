// The mesh inspector: the converter's walk at a scale that cannot fail for the listing, then
// the same walk at candidate scales for the first object's stored radius.
#include "tools/meshinfo/meshinfo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>

#include "common/mesh_file.h"
#include "common/shown_text.h"
#include "common/tool_error.h"
#include "common/viewer_contract.h"
#include "converter/converter.h"
#include "platform/command_line.h"
#include "platform/display.h"
#include "platform/program_name.h"

namespace kxl::meshinfo {

namespace {

using converter::MeshObject;

// How meshinfo points at the one preparation that merges a file's objects.
std::string merge_advice(std::string_view path) {
  return "`" + command_name("mesh_to_3ds") + " " + printable(path) +
         " merged.3ds` merges them into one";
}

// The viewer's integer constants in the real arithmetic of the bounds.
constexpr double real(auto value) { return static_cast<double>(value); }

// How far a vertex may move toward or away from the eye from kObjectDepth and stay drawn: every
// face must stay drawable whatever the rotation, 2000 + rho <= 2500 and 2000 - rho >= 601.
constexpr double kDepthReach =
    std::min(real(kFarthestBucket) - real(kObjectDepth), real(kObjectDepth) - real(kNearestBucket));

// Any float divided by this is far inside the converter's range, so the listing walk stops
// only where the file itself is wrong (or a coordinate is not a number).
constexpr double kListingScale = 1e300;

// Before centring the converter keeps each scaled coordinate, and the sum of an axis's minimum
// and maximum, in 16 bits; one unit under the top leaves room for the rounding to 8.8.
constexpr double kLargestStoredCoordinate = 32766.0;

// The reference walk maps the bounding box's half diagonal to this many stored units: large
// enough that the stored radius carries five significant digits, small enough not to wrap.
constexpr double kReferenceRadius = 16000.0;

constexpr int kMostFacesPerVertex = 127;  // the normal sums: 127 x 256 fits in 16 bits
// Doubling or halving a scale this often passes every float coordinate.
constexpr int kMostDoublings = 1100;

std::string number(double value, const char* format = "%g") {
  std::array<char, 48> text{};
  std::snprintf(text.data(), text.size(), format, value);
  return text.data();
}

// One run of the converter's reading at `scale`. The converter's report of a coordinate it
// cannot take names the scale; at the listing scale that would read as if the user had given it.
converter::ThreeDsReading walk(std::string_view path, const std::vector<std::uint8_t>& bytes,
                               double scale) {
  return converter::read_three_ds(
      path, bytes, scale,
      scale == kListingScale ? "meshinfo reads at that scale, so only a coordinate that is not a "
                               "number (NaN or infinite) stops it: no scale converts this file"
                             : "");
}

// The first object the walk began; an empty one when it began none.
const MeshObject& first_object(const converter::ThreeDsReading& walk) {
  static const MeshObject kNone;
  return walk.objects.empty() ? kNone : walk.objects.front();
}

// The lights and cameras the walk met, each with the object block it dropped.
std::vector<SkippedBlock> skipped_blocks(const converter::ThreeDsReading& walk) {
  std::vector<SkippedBlock> skipped;
  for (const converter::WalkedBlock& block : walk.blocks) {
    if (block.kind == converter::BlockKind::object) continue;
    skipped.push_back({block.name, block.kind == converter::BlockKind::camera});
  }
  return skipped;
}

// The largest distance from the origin of any vertex after the converter's centring.
double centred_radius(const MeshObject& object) {
  std::vector<MeshVertex> vertices = object.vertices;
  converter::centre_mesh(vertices);
  double largest = 0.0;
  for (const MeshVertex& v : vertices) {
    const double x = v.x, y = v.y, z = v.z;
    largest = std::max(largest, std::sqrt(x * x + y * y + z * z));
  }
  return largest;
}

// The scales meshinfo prints have six significant digits: m x 10^(e - 5) with m in
// 100000..999999. Numbering them in order, decade after decade, lets the search step and halve
// over exactly the scales it can print.
using PrintedIndex = std::int64_t;
constexpr PrintedIndex kMantissas = 900000;

struct PrintedScale {
  std::string text;
  double value = 0.0;  // as the converter parses the text
};

PrintedScale printed_scale(PrintedIndex index) {
  const PrintedIndex decade = index >= 0 ? index / kMantissas : -((-index - 1) / kMantissas) - 1;
  const double mantissa = static_cast<double>(100000 + index - decade * kMantissas);
  PrintedScale printed;
  printed.text = number(mantissa * std::pow(10.0, static_cast<double>(decade) - 5.0), "%.6g");
  printed.value = converter::parse_scale(printed.text).value_or(0.0);
  return printed;
}

// The first printed scale at or above `scale` (> 0).
PrintedIndex printed_index_at_least(double scale) {
  const double decade = std::floor(std::log10(scale));
  const double mantissa = std::ceil(scale / std::pow(10.0, decade - 5.0) * (1.0 - 1e-12));
  PrintedIndex index = static_cast<PrintedIndex>(decade) * kMantissas +
                       static_cast<PrintedIndex>(std::clamp(mantissa, 100000.0, 1000000.0)) -
                       100000;
  while (printed_scale(index).value < scale) ++index;
  return index;
}

// How the first object comes out of a walk at one scale.
enum class Verdict { inside, too_large, wrapped, stopped };
struct FirstObjectFit {
  Verdict verdict = Verdict::stopped;
  double radius = 0.0;                    // stored, after centring
  std::optional<std::string> later_stop;  // a later object that stops the converter
};

FirstObjectFit judge_first_object(const converter::ThreeDsReading& walk, double largest_radius) {
  FirstObjectFit fit;
  // A stop before a second object began is a stop in the first.
  if (walk.stop && walk.objects.size() < 2) return fit;
  if (walk.stop) fit.later_stop = walk.stop->what();
  const MeshObject& first = first_object(walk);
  // Coordinates that wrapped when stored, or an axis whose centre wraps, put the object
  // somewhere else than the file does.
  if (first.coordinates_wrapped || converter::centre_wraps(first.vertices)) {
    fit.verdict = Verdict::wrapped;
    return fit;
  }
  fit.radius = centred_radius(first);
  fit.verdict = fit.radius <= largest_radius ? Verdict::inside : Verdict::too_large;
  return fit;
}

void add_warnings(const converter::ThreeDsReading& listing, Report& report) {
  const MeshObject& first = first_object(listing);
  std::uint64_t mesh_file_bytes = 0;
  for (const MeshObject& object : listing.objects) {
    mesh_file_bytes += kMeshObjectHeaderSize + std::uint64_t{kMeshFaceSize} * object.face_count() +
                       std::uint64_t{kMeshVertexSize} * object.vertex_count();
  }
  if (mesh_file_bytes > kPackerInputAreaSize) {
    report.warnings.push_back("the mesh file would take " + std::to_string(mesh_file_bytes) +
                              " bytes, more than the packer's input area of " +
                              grouped(kPackerInputAreaSize));
  }
  // Counted as the converter's averages count them.
  std::vector<int> faces_naming(first.vertex_count(), 0);
  for (const MeshFace& face : first.faces) {
    converter::for_each_distinct_vertex(
        face, [&faces_naming](std::uint16_t index) { ++faces_naming[index]; });
  }
  const auto most = std::max_element(faces_naming.begin(), faces_naming.end());
  if (most != faces_naming.end() && *most > kMostFacesPerVertex) {
    report.warnings.push_back("vertex " + std::to_string(most - faces_naming.begin()) +
                              " of the first object is named by " + std::to_string(*most) +
                              " faces, more than 127: its 16-bit normal sums may wrap");
  }
}

// The file's bytes; one that cannot be opened or read throws ToolError naming it.
std::vector<std::uint8_t> read_file(FileSystem& files, std::string_view path) {
  std::vector<std::uint8_t> bytes;
  FileHandle handle = -1;
  if (const int error = files.open_read(path, handle)) {
    throw ToolError("cannot open " + quoted(path) + ": " + system_error_text(error));
  }
  const int read_error = converter::read_three_ds_file(files, handle, bytes);
  const int close_error = files.close(handle);
  if (const int error = read_error ? read_error : close_error) {
    throw ToolError("cannot read " + quoted(path) + ": " + system_error_text(error));
  }
  return bytes;
}

// The walk of the file at the listing scale. A file the converter cannot walk, one of another
// kind, one without a mesh object or with a face past its object's vertices throws ToolError.
converter::ThreeDsReading list_objects(std::string_view path,
                                       const std::vector<std::uint8_t>& bytes) {
  converter::ThreeDsReading listing = walk(path, bytes, kListingScale);
  if (listing.stop) throw ToolError(listing.stop->what());
  if (!listing.walked) {
    std::array<char, 8> id{};
    std::snprintf(id.data(), id.size(), "0x%04X", unsigned{listing.first_chunk_id});
    throw ToolError(quoted(path) + " is not a 3DS file: its first chunk is " + id.data() +
                    ", not the main chunk 0x4D4D");
  }
  if (listing.objects.empty()) {
    throw ToolError("the 3DS file " + quoted(path) + " holds no mesh object");
  }
  try {
    converter::check_face_indices(listing.objects, path);
  } catch (const ToolError& error) {
    throw ToolError(error.what());  // meshinfo's exit code, not the converter's number
  }
  return listing;
}

// The account of the listing: the objects, the blocks dropped and the warnings that need no
// scale. A first object without vertices throws ToolError.
Report account(const converter::ThreeDsReading& listing, std::string_view path) {
  Report report;
  for (const MeshObject& object : listing.objects) {
    report.objects.push_back(
        {object.name, object.vertex_count(), object.face_count(), object.raw_min, object.raw_max});
  }
  report.skipped = skipped_blocks(listing);
  const MeshObject& first = first_object(listing);
  if (first.vertex_count() == 0) {
    throw ToolError("the first object " + quoted(first.name) + " of " + quoted(path) +
                    " has no vertices");
  }
  if (listing.objects.size() > 1) {
    report.warnings.push_back("the file holds " + std::to_string(listing.objects.size()) +
                              " objects, but the packer and the viewer show only the first, " +
                              quoted(first.name) + "; " + merge_advice(path) + " (" +
                              demo_command() + " does that itself)");
  }
  add_warnings(listing, report);
  return report;
}

// Where the first object lies, in the file's own units.
struct Extent {
  double half_diagonal = 0.0;   // of its bounding box
  double position_scale = 0.0;  // the smallest divisor that keeps it in 16 bits before centring
};

Extent extent_of(const MeshObject& first) {
  double half_diagonal = 0.0;
  double reach = 0.0;  // the largest magnitude before centring
  for (std::size_t axis = 0; axis < 3; ++axis) {
    const double low = first.raw_min[axis], high = first.raw_max[axis];
    half_diagonal += (high - low) * (high - low) / 4.0;
    reach = std::max({reach, std::fabs(low), std::fabs(high), std::fabs(low + high)});
  }
  return {std::sqrt(half_diagonal), reach * 256.0 / kLargestStoredCoordinate};
}

// The scales the search may print, each judged on the integers the converter stores at its
// printed form against the radius wanted.
struct Candidates {
  std::string_view path;
  const std::vector<std::uint8_t>& bytes;
  double largest_radius;

  FirstObjectFit judge(PrintedIndex index) const {
    return judge_first_object(walk(path, bytes, printed_scale(index).value), largest_radius);
  }
};

// The stored radius shrinks in proportion to the scale (up to the rounding to 8.8), so one walk
// at a reference scale gives a first guess for the radius wanted.
double first_guess(const Candidates& candidates, const Extent& extent) {
  const double reference =
      std::max(extent.half_diagonal * 256.0 / kReferenceRadius, extent.position_scale);
  const converter::ThreeDsReading at_reference = walk(candidates.path, candidates.bytes, reference);
  return std::max(extent.position_scale, reference * centred_radius(first_object(at_reference)) /
                                             candidates.largest_radius);
}

// A larger divisor only shrinks the object, so whether a scale keeps the limits is monotone up
// to the rounding to 8.8: a bracket of printed scales [low, kept], low failing and kept keeping
// them, halved until its ends are neighbours, gives the smallest printed divisor that keeps them.
struct Bracket {
  PrintedIndex kept = 0;
  FirstObjectFit kept_fit;
  std::optional<PrintedIndex> low;  // a scale that does not keep the limits
  Verdict low_verdict = Verdict::too_large;

  // Moves the end the candidate's verdict puts it at.
  void take(PrintedIndex index, const FirstObjectFit& fit) {
    if (fit.verdict == Verdict::inside) {
      kept = index;
      kept_fit = fit;
    } else {
      low = index;
      low_verdict = fit.verdict;
    }
  }
};

// Doubling a scale moves it by log10(2) of a decade.
PrintedIndex doubled(PrintedIndex index) {
  return index + static_cast<PrintedIndex>(std::ceil(kMantissas * std::log10(2.0)));
}

// Doubles the guess until it keeps the limits, then, when no scale below failed, halves it until
// one fails.
Bracket bracket_from(const Candidates& candidates, double guess) {
  Bracket bracket;
  bracket.kept = printed_index_at_least(guess);
  bracket.kept_fit = candidates.judge(bracket.kept);
  for (int doubling = 0; bracket.kept_fit.verdict != Verdict::inside; ++doubling) {
    if (doubling == kMostDoublings) {
      throw ToolError("no scale keeps the first object of " + quoted(candidates.path) +
                      " within the limits");
    }
    bracket.low = bracket.kept;
    bracket.low_verdict = bracket.kept_fit.verdict;
    bracket.kept = doubled(bracket.kept);
    bracket.kept_fit = candidates.judge(bracket.kept);
  }
  for (int halving = 0; !bracket.low && halving < kMostDoublings; ++halving) {
    const PrintedIndex candidate = bracket.kept - (doubled(bracket.kept) - bracket.kept);
    bracket.take(candidate, candidates.judge(candidate));
  }
  return bracket;
}

// Halves the bracket until its ends are neighbours. No low end after a thousand halvings: a
// scale that small overflows every coordinate, so only a point gets here, and any scale shows
// it alike.
void narrow(const Candidates& candidates, Bracket& bracket) {
  while (bracket.low && bracket.kept - *bracket.low > 1) {
    const PrintedIndex middle = *bracket.low + (bracket.kept - *bracket.low) / 2;
    bracket.take(middle, candidates.judge(middle));
  }
}

// The report's scale: the smallest printed divisor that keeps the first object within the
// limits, what decided it, and the first object's radius and fill there.
void fit_scale(std::string_view path, const std::vector<std::uint8_t>& bytes,
               const MeshObject& first, Report& report) {
  const Extent extent = extent_of(first);
  if (extent.half_diagonal == 0.0) {
    // A single point: every scale that keeps it in 16 bits shows the same dot.
    const PrintedScale printed =
        printed_scale(printed_index_at_least(std::max(extent.position_scale, 1.0)));
    report.scale_text = printed.text;
    report.scale = printed.value;
    report.decided_by = Bound::none;
    report.warnings.push_back("the first object is a single point");
    return;
  }
  const std::array<RadiusBound, 4> bounds = radius_bounds();
  const RadiusBound wanted = *std::min_element(
      bounds.begin(), bounds.end(),
      [](const RadiusBound& p, const RadiusBound& q) { return p.radius < q.radius; });
  const Candidates candidates{path, bytes, wanted.radius};
  Bracket bracket = bracket_from(candidates, first_guess(candidates, extent));
  narrow(candidates, bracket);
  report.decided_by = bracket.low_verdict == Verdict::too_large ? wanted.bound : Bound::position;
  const PrintedScale chosen = printed_scale(bracket.kept);
  report.converter_refusal = bracket.kept_fit.later_stop;
  report.stored_radius = bracket.kept_fit.radius;
  report.scale_text = chosen.text;
  report.scale = chosen.value;
  report.raw_radius = report.stored_radius * chosen.value / 256.0;
  report.fill =
      2.0 * real(kFocalFactor) * report.stored_radius / real(kObjectDepth) / real(kScreenSide);
}

}  // namespace

// A vertex at distance r from the centre rotates to within rho = kRotationGain r +
// kRotationSlack of it on every axis, so its depth lies in 2000 +- rho and its projection lies
// at most 256 rho / (2000 - rho) pixels from the view centre.
std::array<RadiusBound, 4> radius_bounds() {
  const auto radius_for = [](double rho) { return (rho - kRotationSlack) / kRotationGain; };
  // Face-on at depth 2000 the diameter 2 x 256 r / 2000 pixels is kTargetFill of the view.
  const double target =
      kTargetFill * real(kScreenSide) / 2.0 * real(kObjectDepth) / real(kFocalFactor);
  // Two vertices on opposite sides differ by at most 2 x 256 rho / (2000 - rho) pixels: that
  // must stay within the set-up's 255 (x differences; edge heights of 256 rows and widths of
  // 255 pixels follow).
  const double edge = real(std::min<std::int32_t>(kHighestEdgeDx, -kLowestEdgeDx));
  const double set_up = edge * real(kObjectDepth) / (2.0 * real(kFocalFactor) + edge);
  // sx = 128 + 256 X / Z' within -512..511: the nearer limit is 511 - 128 = 383 pixels away.
  const double reach =
      real(std::min<std::int32_t>(kHighestSetUpX - kViewCentre, kViewCentre - kLowestSetUpX));
  const double projection = reach * real(kObjectDepth) / (real(kFocalFactor) + reach);
  return {{{Bound::target_fill, target},
           {Bound::depth, radius_for(kDepthReach)},
           {Bound::set_up, radius_for(set_up)},
           {Bound::projection, radius_for(projection)}}};
}

// Turned any way, a vertex at radius r reaches depth 2000 + r, and the farthest drawn depth is
// 2500: r <= 500 stored units, which face-on at depth 2000 is 2 x 256 x 500 / 2000 = 128 pixels,
// half the view. The rotation's rounding takes a little more, so the printed fill stays below.
double largest_fill() {
  return 2.0 * real(kFocalFactor) * kDepthReach / real(kObjectDepth) / real(kScreenSide);
}

std::string describe(Bound bound) {
  switch (bound) {
    case Bound::target_fill:
      return "the 70% target; every limit leaves room for more";
    case Bound::depth:
      return "the depth limit: turned any way, every vertex must keep a depth within " +
             std::to_string(kNearestBucket) + ".." + std::to_string(kFarthestBucket) +
             ", which caps the radius at " + number(kDepthReach) + " stored units";
    case Bound::set_up:
      return "the triangle set-up's limits: x differences within " +
             std::to_string(kHighestEdgeDx) + " pixels, edges of at most " +
             std::to_string(kTallestFaceRows) + " rows";
    case Bound::projection:
      return "the projection's limit: sx within " + std::to_string(kLowestSetUpX) + ".." +
             std::to_string(kHighestSetUpX);
    case Bound::position:
      return "the 16-bit range of the coordinates before centring: the object lies far from "
             "its file's origin";
    case Bound::none:
      return "nothing: the object is a single point";
  }
  return "";
}

Report inspect(FileSystem& files, std::string_view path) {
  const std::vector<std::uint8_t> bytes = read_file(files, path);
  const converter::ThreeDsReading listing = list_objects(path, bytes);
  Report report = account(listing, path);
  fit_scale(path, bytes, first_object(listing), report);
  return report;
}

std::string format_report(std::string_view path, const Report& report) {
  std::string out = "file: " + printable(path) + "\n";
  for (std::size_t i = 0; i < report.objects.size(); ++i) {
    const ObjectSummary& object = report.objects[i];
    out += "object " + std::to_string(i + 1) + " " + quoted(object.name) + ": " +
           std::to_string(object.vertex_count) + " vertices, " + std::to_string(object.face_count) +
           " faces, bounds";
    for (std::size_t axis = 0; axis < 3; ++axis) {
      out += std::string(axis == 0 ? " " : ", ") + "xyz"[axis] + " " +
             number(object.raw_min[axis]) + " .. " + number(object.raw_max[axis]);
    }
    out += "\n";
  }
  for (const SkippedBlock& block : report.skipped) {
    out += std::string(block.camera ? "skipped camera" : "skipped light") + " (block " +
           quoted(block.name) + ")\n";
  }
  out += "scale: " + report.scale_text + "\n";
  out += "first object: radius " + number(report.raw_radius) + " about its box centre, stored " +
         number(report.stored_radius, "%.1f") + "; fills " + number(100.0 * report.fill, "%.1f") +
         "% of the view face-on at depth " + std::to_string(kObjectDepth) +
         ", where the depth limit allows at most " + number(100.0 * largest_fill(), "%.0f") + "%\n";
  out += "decided by " + describe(report.decided_by) + "\n";
  for (const std::string& warning : report.warnings) out += "warning: " + warning + "\n";
  return out;
}

std::string three_ds_report(FileSystem& files, std::string_view path) {
  const Report report = inspect(files, path);
  if (report.converter_refusal) {
    throw ToolError("the scale " + report.scale_text + " that fits the first object of " +
                    quoted(path) +
                    " stops the converter on a later object: " + *report.converter_refusal + "; " +
                    merge_advice(path) + ", which fits them together");
  }
  return format_report(path, report);
}

std::string failure_line(const ToolError& error) {
  return program_name("meshinfo") + ": " + error.what() + "\n";
}

std::string meshinfo_usage() {
  const std::string self = program_name("meshinfo");
  const std::string mesh_to_3ds = command_name("mesh_to_3ds");
  return "usage: " + self +
         " [--no-simplify] [--one-sided] MODEL\n"
         "For a FILE.3ds, lists the objects the converter takes from it, in its order (name, "
         "counts,\n"
         "raw bounding box, the lights and cameras it drops), and prints the scale divisor to "
         "give\n"
         "the converter as \"scale: N\" on a line of its own: the one that makes the first "
         "object,\n"
         "the one the packer keeps, as large on the viewer's screen as its limits allow; a file "
         "the\n"
         "converter would refuse at that scale is refused with its reason.\n"
         "For every MODEL (.3ds or any format assimp reads) it then says what the preparation "
         "that\n" +
         mesh_to_3ds + ", " + demo_command() +
         " and the page share makes of it:\n"
         "objects merged, faces and vertices read, welded, dropped as degenerate or repeated, "
         "open\n"
         "edges and the faces added to draw them from behind, simplified from N to M faces, what "
         "is\n"
         "written, and the scale of that. --no-simplify and --one-sided are " +
         mesh_to_3ds +
         "'s\n"
         "options. The report is printed only when every part of it is made; a failure prints "
         "one\n"
         "line on standard error alone.\n";
}

int run_meshinfo(std::span<const std::string_view> args, FileSystem& files, Console& console) {
  if (asks_for_help(args)) {
    console.write_text(meshinfo_usage());
    return 0;
  }
  if (args.size() != 1) {
    console.write_error("usage: " + program_name("meshinfo") + " FILE.3ds\n");
    return 1;
  }
  try {
    console.write_text(three_ds_report(files, args[0]));
    return 0;
  } catch (const ToolError& error) {
    console.write_error(failure_line(error));
    return error.exit_code();
  }
}

}  // namespace kxl::meshinfo
