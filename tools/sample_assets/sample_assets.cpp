// The sample model and picture.
#include "tools/sample_assets/sample_assets.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/viewer_contract.h"

namespace kxl::sample_assets {

namespace {

using Vec = std::array<double, 3>;

Vec add(Vec a, Vec b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec sub(Vec a, Vec b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec scaled(Vec a, double k) { return {a[0] * k, a[1] * k, a[2] * k}; }
Vec cross(Vec a, Vec b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec unit(Vec a) { return scaled(a, 1.0 / std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2])); }

// Knot size in 3DS units: the core runs at distance 2 +- 1 (times kUnit) around the z axis.
constexpr double kUnit = 5.4;
constexpr double kTubeRadius = 0.55 * kUnit;  // strands pass at least 1.66 kUnit apart

// Core of the (2, 3) torus knot and its unit offset from the torus' own core circle. That offset
// is perpendicular to the knot's tangent everywhere, so it frames the tube without twist.
Vec knot_core(double t) {
  const double r = 2.0 + std::cos(3 * t);
  return {kUnit * r * std::cos(2 * t), kUnit * r * std::sin(2 * t), kUnit * std::sin(3 * t)};
}
Vec knot_offset(double t) {
  return {std::cos(3 * t) * std::cos(2 * t), std::cos(3 * t) * std::sin(2 * t), std::sin(3 * t)};
}
Vec knot_tangent(double t) {
  const double r = 2.0 + std::cos(3 * t);
  const double dr = -3 * std::sin(3 * t);
  return unit({dr * std::cos(2 * t) - 2 * r * std::sin(2 * t),
               dr * std::sin(2 * t) + 2 * r * std::cos(2 * t), 3 * std::cos(3 * t)});
}

double ring_parameter(int ring) { return 2 * std::numbers::pi * ring / kRings; }

// Smallest divisor that keeps the core within kCoreRadiusLimit of the centre the converter gives
// the model (the middle of its bounding box).
int fit_scale(const three_ds::Mesh& mesh) {
  for (int scale = 1;; ++scale) {
    Vec low{1e9, 1e9, 1e9};
    Vec high{-1e9, -1e9, -1e9};
    bool fits = true;
    for (const auto& v : mesh.vertices) {
      // The converter's own fixed-point coordinates for this divisor; a coordinate that does
      // not fit 16 bits rules the divisor out.
      const ScaledVertex stored = scale_vertex_coordinates(v, scale);
      fits = fits && stored.fault == ScaleFault::none && !stored.wrapped;
      const Vec s{static_cast<double>(stored.stored[0]), static_cast<double>(stored.stored[1]),
                  static_cast<double>(stored.stored[2])};
      for (std::size_t axis = 0; axis < 3; ++axis) {
        low[axis] = std::min(low[axis], s[axis]);
        high[axis] = std::max(high[axis], s[axis]);
      }
    }
    const Vec centre = scaled(add(low, high), 0.5);
    double reach = 0;
    for (int ring = 0; ring < kRings; ++ring) {
      const Vec core = scaled(knot_core(ring_parameter(ring)), 256.0 / scale);
      const Vec d = sub(core, centre);
      reach = std::max(reach, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
    }
    if (fits && reach <= kCoreRadiusLimit) return scale;
  }
}

std::uint16_t vertex_index(int ring, int around) {
  return static_cast<std::uint16_t>((ring % kRings) * kRingVertices + around % kRingVertices);
}

}  // namespace

SampleModel make_sample_model() {
  SampleModel model;
  three_ds::Mesh& mesh = model.mesh;
  mesh.name = "trefoil";
  for (int ring = 0; ring < kRings; ++ring) {
    const double t = ring_parameter(ring);
    const Vec core = knot_core(t);
    const Vec tangent = knot_tangent(t);
    const Vec normal = knot_offset(t);
    const Vec binormal = cross(tangent, normal);  // (tangent, normal, binormal) right-handed
    for (int around = 0; around < kRingVertices; ++around) {
      const double angle = 2 * std::numbers::pi * around / kRingVertices;
      const Vec p =
          add(core, scaled(add(scaled(normal, std::cos(angle)), scaled(binormal, std::sin(angle))),
                           kTubeRadius));
      mesh.vertices.push_back(
          {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])});
    }
  }
  // Winding. The viewer keeps a face (a, b, c) when its screen triangle runs clockwise with y
  // downward. Its eye space (x right, y down, z away from the eye) is right-handed, and for
  // points in front of the eye the clockwise screen area of A, B, C has the sign of
  // A . ((B - A) x (C - A)): a face is kept when that normal points away from the eye. The
  // converter stores a 3DS face (v0, v1, v2) as (v2, v1, v0), which flips the normal, so the 3DS
  // face must have (v1 - v0) x (v2 - v0) pointing out of the model: counter-clockwise seen from
  // outside. The step around a ring runs along tangent x outward and the step along the knot along
  // the tangent; (around) x (along) = outward, so (here, next around, next both) and (here, next
  // both, next ring) are counter-clockwise seen from outside.
  for (int ring = 0; ring < kRings; ++ring) {
    for (int around = 0; around < kRingVertices; ++around) {
      const std::uint16_t here = vertex_index(ring, around);
      const std::uint16_t next_around = vertex_index(ring, around + 1);
      const std::uint16_t next_ring = vertex_index(ring + 1, around);
      const std::uint16_t next_both = vertex_index(ring + 1, around + 1);
      mesh.faces.push_back({here, next_around, next_both});
      mesh.faces.push_back({here, next_both, next_ring});
    }
  }
  model.scale = fit_scale(mesh);
  return model;
}

namespace {

struct ColourStop {
  double at;
  double red, green, blue;  // 6-bit
};

// Tone 0 is the top of the sky, 0.5 the white horizon, 1 the darkest ground. The picture uses
// no tone between 0.5 and 0.54, so the horizon is one sharp line (what makes a surface read as
// chrome) while the palette itself stays a smooth ramp.
constexpr ColourStop kRamp[] = {
    {0.00, 2, 4, 14},   {0.25, 10, 20, 40}, {0.42, 30, 42, 58}, {0.49, 56, 60, 63},
    {0.50, 63, 63, 63}, {0.54, 40, 34, 26}, {0.70, 22, 17, 12}, {1.00, 5, 4, 3},
};

std::array<double, 3> ramp_colour(double tone) {
  for (std::size_t i = 1; i < std::size(kRamp); ++i) {
    if (tone <= kRamp[i].at) {
      const ColourStop& a = kRamp[i - 1];
      const ColourStop& b = kRamp[i];
      const double f = (tone - a.at) / (b.at - a.at);
      return {a.red + (b.red - a.red) * f, a.green + (b.green - a.green) * f,
              a.blue + (b.blue - a.blue) * f};
    }
  }
  const ColourStop& last = kRamp[std::size(kRamp) - 1];
  return {last.red, last.green, last.blue};
}

std::uint8_t six_bit(double value) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 63L));
}

struct Highlight {
  double x, y, radius, strength;
};
constexpr Highlight kHighlights[] = {
    {70, 42, 20, 0.95}, {184, 66, 14, 0.85}, {128, 14, 34, 0.45}, {214, 180, 26, 0.35}};

constexpr double kHorizonRow = 120;

// Tone of pixel (x, y): the sky-to-ground gradient, pulled by the highlights toward the horizon
// white in the sky and toward the lightest ground below, never across the horizon line.
double pixel_tone(double x, double y) {
  double tone = 0;
  if (y < kHorizonRow) {
    tone = 0.49 * std::pow(y / kHorizonRow, 1.6);
  } else {
    tone = 0.54 + 0.46 * std::pow((y - kHorizonRow) / (255 - kHorizonRow), 0.7);
  }
  double glow = 0;
  for (const Highlight& h : kHighlights) {
    const double d2 = (x - h.x) * (x - h.x) + (y - h.y) * (y - h.y);
    glow += h.strength * std::exp(-d2 / (2 * h.radius * h.radius));
  }
  glow = std::min(glow, 1.0);
  const double lightest = y < kHorizonRow ? 0.5 : 0.545;
  return tone + (lightest - tone) * glow;
}

}  // namespace

std::vector<std::uint8_t> make_picture_file() {
  std::vector<std::uint8_t> file(kPicturePreamble.begin(), kPicturePreamble.end());
  for (int index = 0; index < 256; ++index) {
    const std::array<double, 3> colour = ramp_colour(index / 255.0);
    for (double channel : colour) file.push_back(six_bit(channel));
  }
  for (std::size_t y = 0; y < kPictureSide; ++y) {
    for (std::size_t x = 0; x < kPictureSide; ++x) {
      const double tone = pixel_tone(static_cast<double>(x), static_cast<double>(y));
      file.push_back(static_cast<std::uint8_t>(std::clamp(std::lround(tone * 255), 0L, 255L)));
    }
  }
  return file;
}

}  // namespace kxl::sample_assets
