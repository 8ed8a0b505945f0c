#include "tools/sample_assets/sample_assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace kxl::sample_assets {
namespace {

using Vec = std::array<double, 3>;

Vec sub(Vec a, Vec b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec cross(Vec a, Vec b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(Vec a, Vec b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec to_vec(const std::array<float, 3>& v) { return {v[0], v[1], v[2]}; }

const SampleModel& model() {
  static const SampleModel made = make_sample_model();
  return made;
}

TEST(SampleModel, IsClosedAndConsistentlyWound) {
  const three_ds::Mesh& mesh = model().mesh;
  EXPECT_GE(mesh.faces.size(), 2000u);
  EXPECT_LE(mesh.faces.size(), 6000u);
  EXPECT_LE(mesh.vertices.size(), 16383u);  // the converter's largest list

  // Every directed edge once, and its reverse once: each edge lies between exactly two faces
  // that run through it in opposite directions.
  std::map<std::pair<int, int>, int> directed;
  std::vector<int> faces_at(mesh.vertices.size(), 0);
  for (const auto& f : mesh.faces) {
    for (int i = 0; i < 3; ++i) {
      const int from = f[static_cast<std::size_t>(i)];
      const int to = f[static_cast<std::size_t>((i + 1) % 3)];
      ASSERT_LT(static_cast<std::size_t>(from), mesh.vertices.size());
      ASSERT_NE(from, to);
      ++directed[{from, to}];
      ++faces_at[static_cast<std::size_t>(from)];
    }
  }
  for (const auto& [edge, count] : directed) {
    ASSERT_EQ(count, 1) << edge.first << " -> " << edge.second;
    ASSERT_EQ(directed.count({edge.second, edge.first}), 1u) << edge.first << " -> " << edge.second;
  }
  // The converter's normal sums stay inside 16 bits for at most 127 faces per vertex.
  EXPECT_GE(*std::min_element(faces_at.begin(), faces_at.end()), 1);
  EXPECT_LE(*std::max_element(faces_at.begin(), faces_at.end()), 127);
}

// For a closed, consistently wound mesh the signed volume is positive exactly when the normals
// (v1 - v0) x (v2 - v0) point outward.
TEST(SampleModel, FaceNormalsPointOutward) {
  const three_ds::Mesh& mesh = model().mesh;
  double volume = 0;
  for (const auto& f : mesh.faces) {
    const Vec a = to_vec(mesh.vertices[f[0]]);
    volume += dot(a, cross(to_vec(mesh.vertices[f[1]]), to_vec(mesh.vertices[f[2]]))) / 6;
  }
  EXPECT_GT(volume, 0);
}

// The model after the converter's fixed point and centring, seen through the viewer's
// projection and back-face test at many rotations: faces that clearly face the eye are kept,
// faces that clearly face away are dropped, and every kept face sits at a depth the viewer draws.
TEST(SampleModel, ViewerKeepsFrontFacesWithinItsDepthRange) {
  const three_ds::Mesh& mesh = model().mesh;
  const int scale = model().scale;
  ASSERT_GT(scale, 0);

  // Converter: coordinate / scale in single precision, times 256, nearest; centred on the
  // bounding box; faces stored reversed.
  std::vector<std::array<int, 3>> stored;
  std::array<int, 3> low{32767, 32767, 32767}, high{-32768, -32768, -32768};
  for (const auto& v : mesh.vertices) {
    std::array<int, 3> s{};
    for (std::size_t axis = 0; axis < 3; ++axis) {
      s[axis] =
          static_cast<int>(std::nearbyint(static_cast<float>(double{v[axis]} / scale) * 256.0));
      ASSERT_LT(std::abs(s[axis]), 32508);
      low[axis] = std::min(low[axis], s[axis]);
      high[axis] = std::max(high[axis], s[axis]);
    }
    stored.push_back(s);
  }
  for (auto& s : stored) {
    for (std::size_t axis = 0; axis < 3; ++axis) s[axis] -= (low[axis] + high[axis]) / 2;
  }

  int checked = 0;
  int pixel_flips = 0;
  for (int turn = 0; turn < 40; ++turn) {
    SCOPED_TRACE(turn);
    const double ax = 0.37 * turn, ay = 0.23 * turn + 0.1, az = 0.11 * turn;
    // R = Rz Ry Rx, a proper rotation like the viewer's.
    const auto rotate = [&](const std::array<int, 3>& p) {
      Vec v{double(p[0]), double(p[1]), double(p[2])};
      v = {v[0], std::cos(ax) * v[1] - std::sin(ax) * v[2],
           std::sin(ax) * v[1] + std::cos(ax) * v[2]};
      v = {std::cos(ay) * v[0] + std::sin(ay) * v[2], v[1],
           -std::sin(ay) * v[0] + std::cos(ay) * v[2]};
      v = {std::cos(az) * v[0] - std::sin(az) * v[1], std::sin(az) * v[0] + std::cos(az) * v[1],
           v[2]};
      return Vec{v[0], v[1], v[2] + 2000};  // the object stands at depth 2000
    };
    std::vector<Vec> eye;
    std::vector<std::array<double, 2>> exact;
    std::vector<std::array<int, 2>> screen;
    for (const auto& s : stored) {
      const Vec e = rotate(s);
      eye.push_back(e);
      // sx = 128 + 256 X / Z, y downward; the viewer keeps the quotients toward zero.
      exact.push_back({128 + 256 * e[0] / e[2], 128 + 256 * e[1] / e[2]});
      screen.push_back(
          {128 + static_cast<int>(256 * e[0] / e[2]), 128 + static_cast<int>(256 * e[1] / e[2])});
    }
    // The viewer's test on faces (a, b, c): D = (A.sy - B.sy)(C.sx - B.sx)
    // - (A.sx - B.sx)(C.sy - B.sy), kept when D >= 0.
    const auto keeps = [](const auto& A, const auto& B, const auto& C) {
      return (A[1] - B[1]) * (C[0] - B[0]) - (A[0] - B[0]) * (C[1] - B[1]) >= 0;
    };
    int wrong = 0;
    for (const auto& f : mesh.faces) {
      const std::size_t a = f[2], b = f[1], c = f[0];  // the mesh file's order
      if (keeps(screen[a], screen[b], screen[c])) {
        EXPECT_GE(eye[a][2], 601);
        EXPECT_LE(eye[a][2], 2500);
      }
      // Outward normal of the 3DS face against the direction to the eye (at the origin).
      const Vec outward = cross(sub(eye[f[1]], eye[f[0]]), sub(eye[f[2]], eye[f[0]]));
      const Vec to_eye{-eye[f[0]][0], -eye[f[0]][1], -eye[f[0]][2]};
      const double facing =
          dot(outward, to_eye) / std::sqrt(dot(outward, outward) * dot(to_eye, to_eye));
      if (std::abs(facing) < 0.05) continue;  // edge-on: either answer is right
      ++checked;
      if (keeps(exact[a], exact[b], exact[c]) != (facing > 0)) ++wrong;
      // Whole-pixel positions flip a few small faces near the silhouette; count those apart.
      if (std::abs(facing) > 0.3 && keeps(screen[a], screen[b], screen[c]) != (facing > 0)) {
        ++pixel_flips;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
  EXPECT_LT(pixel_flips, checked / 200);
  EXPECT_GT(checked, 40 * static_cast<int>(mesh.faces.size()) / 2);
}

// Face-on, at depth 2000, the model fills about half to 70% of the 256-pixel view.
TEST(SampleModel, ScaleFillsAboutHalfTheView) {
  const three_ds::Mesh& mesh = model().mesh;
  double low = 1e9, high = -1e9;
  for (const auto& v : mesh.vertices) {
    const double y = std::nearbyint(double{v[1]} / model().scale * 256.0);
    low = std::min(low, y);
    high = std::max(high, y);
  }
  const double pixels = (high - low) * 256 / 2000;
  EXPECT_GE(pixels, 0.45 * 256);
  EXPECT_LE(pixels, 0.7 * 256);
}

TEST(SamplePicture, HasTheViewersLayout) {
  const std::vector<std::uint8_t> file = make_picture_file();
  ASSERT_EQ(file.size(), 778u + 65536u);
  EXPECT_TRUE(std::equal(kPicturePreamble.begin(), kPicturePreamble.end(), file.begin()));
  for (std::size_t i = 10; i < 778; ++i) ASSERT_LE(file[i], 63) << "palette byte " << i - 10;
}

// A smooth ramp: neighbouring palette entries differ by a few steps at most, so the
// interpolated texels show no bands.
TEST(SamplePicture, PaletteIsSmooth) {
  const std::vector<std::uint8_t> file = make_picture_file();
  for (std::size_t entry = 1; entry < 256; ++entry) {
    for (std::size_t channel = 0; channel < 3; ++channel) {
      const int now = file[10 + 3 * entry + channel];
      const int before = file[10 + 3 * (entry - 1) + channel];
      EXPECT_LE(std::abs(now - before), 6) << "entry " << entry << " channel " << channel;
    }
  }
}

// Sky on top, ground below: blue leads at the top row, red at the bottom row.
TEST(SamplePicture, SkyAboveGround) {
  const std::vector<std::uint8_t> file = make_picture_file();
  const auto colour = [&](std::size_t x, std::size_t y) {
    const std::size_t index = file[778 + y * 256 + x];
    return std::array<int, 3>{file[10 + 3 * index], file[11 + 3 * index], file[12 + 3 * index]};
  };
  for (std::size_t x = 0; x < 256; x += 15) {
    SCOPED_TRACE(x);
    EXPECT_GT(colour(x, 0)[2], colour(x, 0)[0]);
    EXPECT_GT(colour(x, 255)[0], colour(x, 255)[2]);
  }
}

}  // namespace
}  // namespace kxl::sample_assets
