// The pictures of one frame's stages. Each is made of panels the frame's size (256 x 256, or a
// few of its pixels zoomed), side by side, every pixel enlarged to a square; over a backdrop of
// the picture or the frame in dim greys, what the stage made is drawn in colour.
#include "tools/frame_pictures/frame_pictures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/object_image.h"
#include "common/picture_file.h"
#include "common/tool_error.h"
#include "platform/recorders/frame_scaling.h"
#include "viewer/display/display_output.h"
#include "viewer/geometry/depth_order.h"
#include "viewer/geometry/transform.h"
#include "viewer/raster/draw_faces.h"
#include "viewer/start/viewer_main.h"

namespace kxl::frame_pictures {
namespace {

struct Rgb {
  std::uint8_t r, g, b;
};

// One picture's colours, each given the next index the first time it is asked for.
class Colours {
 public:
  std::uint8_t of(Rgb colour) {
    const std::uint32_t key =
        std::uint32_t{colour.r} << 16 | std::uint32_t{colour.g} << 8 | colour.b;
    const auto [at, added] = index_.try_emplace(key, index_.size());
    if (added) {
      if (index_.size() > 256) throw ToolError("a picture of the frame needs over 256 colours");
      colormap_.insert(colormap_.end(), {colour.r, colour.g, colour.b});
    }
    return static_cast<std::uint8_t>(at->second);
  }
  const std::vector<std::uint8_t>& colormap() const { return colormap_; }

 private:
  std::map<std::uint32_t, std::size_t> index_;
  std::vector<std::uint8_t> colormap_;
};

// Palette indexes of one picture's colours, `width` a row.
struct Panel {
  Panel(std::size_t w, std::size_t h, std::uint8_t fill)
      : width(w), height(h), pixels(w * h, fill) {}
  std::uint8_t& at(std::size_t x, std::size_t y) { return pixels[y * width + x]; }
  std::uint8_t at(std::size_t x, std::size_t y) const { return pixels[y * width + x]; }

  std::size_t width, height;
  std::vector<std::uint8_t> pixels;
};

Panel frame_panel(std::span<const std::uint8_t> frame, const std::array<std::uint8_t, 256>& map) {
  Panel panel(kScreenSide, kScreenSide, 0);
  std::transform(frame.begin(), frame.begin() + kDisplayMemorySize, panel.pixels.begin(),
                 [&](std::uint8_t index) { return map[index]; });
  return panel;
}

// Columns [left, left + side) of rows [top, top + side) of `source`, each pixel as scale x scale.
Panel enlarged(const Panel& source, std::size_t left, std::size_t top, std::size_t width,
               std::size_t height, std::size_t scale) {
  Panel out(width * scale, height * scale, 0);
  scale_rectangle(source.pixels.data(), source.width, left, top, width, height, scale,
                  out.pixels.data(), out.width, [](std::uint8_t index) { return index; });
  return out;
}
Panel enlarged(const Panel& source, std::size_t scale) {
  return enlarged(source, 0, 0, source.width, source.height, scale);
}

inline constexpr std::size_t kGap = 8;  // between panels, in picture pixels
inline constexpr Rgb kGapColour{40, 40, 40};

// The panels from left to right, their tops level, with a gap between each two.
IndexedPicture side_by_side(const std::vector<Panel>& panels, Colours& colours) {
  const std::uint8_t gap = colours.of(kGapColour);
  std::size_t width = kGap * (panels.size() - 1), height = 0;
  for (const Panel& panel : panels) {
    width += panel.width;
    height = std::max(height, panel.height);
  }
  Panel sheet(width, height, gap);
  std::size_t left = 0;
  for (const Panel& panel : panels) {
    for (std::size_t y = 0; y < panel.height; ++y) {
      std::copy_n(panel.pixels.begin() + static_cast<std::ptrdiff_t>(y * panel.width), panel.width,
                  sheet.pixels.begin() + static_cast<std::ptrdiff_t>(y * width + left));
    }
    left += panel.width + kGap;
  }
  return {width, height, std::move(sheet.pixels), colours.colormap()};
}

// The colour a palette index shows as (the display's 6-bit values expanded).
Rgb shown_colour(const ViewerState& state, std::uint8_t index) {
  const std::uint8_t* entry = state.picture_header.data() + kPaletteOffset + 3 * index;
  return {expand_6bit(entry[0]), expand_6bit(entry[1]), expand_6bit(entry[2])};
}

// Each palette index as a dim grey of its brightness, in a few steps, so that what a stage made
// stands out over the picture or the frame.
std::array<std::uint8_t, 256> dim_greys(const ViewerState& state, Colours& colours) {
  std::array<std::uint8_t, 256> map{};
  for (std::size_t index = 0; index < 256; ++index) {
    const Rgb c = shown_colour(state, static_cast<std::uint8_t>(index));
    const unsigned luma = (2126u * c.r + 7152u * c.g + 722u * c.b) / 10000u;  // 0..255
    const auto grey = static_cast<std::uint8_t>(24 + luma * 96 / 255 / 6 * 6);
    map[index] = colours.of({grey, grey, grey});
  }
  return map;
}

std::array<std::uint8_t, 256> shown_colours(const ViewerState& state, Colours& colours) {
  std::array<std::uint8_t, 256> map{};
  for (std::size_t index = 0; index < 256; ++index) {
    map[index] = colours.of(shown_colour(state, static_cast<std::uint8_t>(index)));
  }
  return map;
}

// Near to far, from 0 to 1: yellow through red to blue, in kRampSteps colours.
inline constexpr int kRampSteps = 48;
std::uint8_t ramp(Colours& colours, double t) {
  static constexpr std::array<Rgb, 3> kStops{Rgb{255, 236, 96}, Rgb{232, 72, 56}, Rgb{56, 64, 200}};
  const int step = std::clamp(static_cast<int>(t * (kRampSteps - 1) + 0.5), 0, kRampSteps - 1);
  const double at = static_cast<double>(step) / (kRampSteps - 1) * (kStops.size() - 1);
  const std::size_t from = std::min(static_cast<std::size_t>(at), kStops.size() - 2);
  const double f = at - static_cast<double>(from);
  const auto mix = [f](std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint8_t>(a + (b - a) * f + 0.5);
  };
  const Rgb a = kStops[from], b = kStops[from + 1];
  return colours.of({mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)});
}

double fraction(double value, double nearest, double farthest) {
  return farthest > nearest ? (value - nearest) / (farthest - nearest) : 0.0;
}

// A copy of the frame's state to draw faces on a panel of the frame's size: draw_faces itself
// draws them, from the copy's picture, and the frame's own state is left as it was.
class Sketch {
 public:
  Sketch(const ViewerState& state, const Panel& backdrop)
      : copy_(std::make_unique<ViewerState>(state)) {
    clear(backdrop);
  }
  void clear(const Panel& backdrop) {
    std::copy(backdrop.pixels.begin(), backdrop.pixels.end(), copy_->back_buffer.begin());
  }
  // The picture the faces are read from: the frame's, until it is written.
  std::array<std::uint8_t, kAreaSize>& picture() { return copy_->picture; }
  void draw(const FaceCorners* faces, std::size_t count) { draw_faces(*copy_, faces, count); }
  // Each face in the one colour `colour`: drawn from a picture of that colour alone.
  void draw_flat(const FaceCorners* faces, std::size_t count, std::uint8_t colour) {
    copy_->picture.fill(colour);
    draw(faces, count);
  }
  Panel panel() const {
    Panel panel(kScreenSide, kScreenSide, 0);
    std::copy(copy_->back_buffer.begin(), copy_->back_buffer.end(), panel.pixels.begin());
    return panel;
  }

 private:
  std::unique_ptr<ViewerState> copy_;
};

VertexRecord vertex_at(const ViewerState& state, std::uint32_t address) {
  return read_vertex_record(state.flat.at(address));
}

std::int16_t facing_of(const ViewerState& state, const FaceCorners& face) {
  const VertexRecord a = vertex_at(state, face.a), b = vertex_at(state, face.b),
                     c = vertex_at(state, face.c);
  return facing(a.sx, a.sy, b.sx, b.sy, c.sx, c.sy);
}

bool on_screen(std::int16_t x, std::int16_t y) {
  return x >= 0 && y >= 0 && x < static_cast<int>(kScreenSide) && y < static_cast<int>(kScreenSide);
}

// A line `thickness` pixels wide from (x0, y0) to (x1, y1), in the panel's own pixels.
void draw_line(Panel& panel, double x0, double y0, double x1, double y1, int thickness,
               std::uint8_t colour) {
  const double length = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
  const int steps = std::max(1, static_cast<int>(length));
  for (int n = 0; n <= steps; ++n) {
    const double t = static_cast<double>(n) / steps;
    const int x = static_cast<int>(x0 + (x1 - x0) * t) - thickness / 2;
    const int y = static_cast<int>(y0 + (y1 - y0) * t) - thickness / 2;
    for (int dy = 0; dy < thickness; ++dy) {
      for (int dx = 0; dx < thickness; ++dx) {
        const int px = x + dx, py = y + dy;
        if (px >= 0 && py >= 0 && px < static_cast<int>(panel.width) &&
            py < static_cast<int>(panel.height)) {
          panel.at(static_cast<std::size_t>(px), static_cast<std::size_t>(py)) = colour;
        }
      }
    }
  }
}

// Stage 2: every vertex where the vertex pass put it on the screen (sx, sy), and where it reads
// the picture (env_u, env_v), coloured by its depth, the farthest drawn first.
IndexedPicture points_picture(const ViewerState& state, FrameAccount& account) {
  Colours colours;
  const std::array<std::uint8_t, 256> greys = dim_greys(state, colours);
  std::vector<VertexRecord> vertices;
  const std::uint32_t first =
      state.object_base + static_cast<std::uint32_t>(vertex_array_offset(state.face_count));
  for (std::uint32_t v = 0; v < state.vertex_count; ++v) {
    vertices.push_back(vertex_at(state, first + v * kVertexRecordSize));
  }
  account.vertices = state.vertex_count;
  std::sort(vertices.begin(), vertices.end(),
            [](const VertexRecord& a, const VertexRecord& b) { return a.depth > b.depth; });
  const double nearest = vertices.empty() ? 0 : vertices.back().depth;
  const double farthest = vertices.empty() ? 0 : vertices.front().depth;
  Panel screen = frame_panel(state.picture, greys);
  Panel picture = frame_panel(state.picture, greys);
  for (const VertexRecord& v : vertices) {
    const std::uint8_t colour = ramp(colours, fraction(v.depth, nearest, farthest));
    if (on_screen(v.sx, v.sy)) {
      screen.at(static_cast<std::size_t>(v.sx), static_cast<std::size_t>(v.sy)) = colour;
    }
    picture.at(v.env_u, v.env_v) = colour;
  }
  return side_by_side({enlarged(screen, kPixelScale), enlarged(picture, kPixelScale)}, colours);
}

// Stage 3: the faces the cull kept, in the drawing order, and those it dropped, each flat in
// one of three shades so that the triangles show. A dropped face is drawn with two corners
// swapped, which turns it to the eye as a kept one is.
IndexedPicture faces_picture(const ViewerState& state, FrameAccount& account) {
  Colours colours;
  const std::array<std::uint8_t, 256> greys = dim_greys(state, colours);
  static constexpr std::array<Rgb, 3> kKept{Rgb{96, 200, 104}, Rgb{64, 160, 80},
                                            Rgb{136, 224, 128}};
  static constexpr std::array<Rgb, 3> kDropped{Rgb{216, 88, 80}, Rgb{176, 56, 64},
                                               Rgb{240, 136, 112}};
  const Panel backdrop = frame_panel(state.picture, greys);

  std::vector<FaceCorners> dropped;
  const std::uint32_t first = state.object_base + kObjectHeaderSize;
  for (std::uint32_t f = 0; f < state.face_count; ++f) {
    const FaceRecord record = read_face_record(state.flat.at(first + f * kFaceRecordSize));
    const FaceCorners face{record.a, record.b, record.c};
    if (facing_of(state, face) < 0) dropped.push_back({face.a, face.c, face.b});
  }
  account.faces = state.face_count;
  account.kept = state.face_count - static_cast<std::uint32_t>(dropped.size());
  std::stable_sort(dropped.begin(), dropped.end(), [&](const FaceCorners& a, const FaceCorners& b) {
    return vertex_at(state, a.a).depth > vertex_at(state, b.a).depth;
  });

  Sketch kept(state, backdrop);
  for (std::uint32_t n = 0; n < state.filed_count; ++n) {
    kept.draw_flat(&state.walk_order[n], 1, colours.of(kKept[n % 3]));
  }
  Sketch away(state, backdrop);
  for (std::size_t n = 0; n < dropped.size(); ++n) {
    away.draw_flat(&dropped[n], 1, colours.of(kDropped[n % 3]));
  }
  return side_by_side({enlarged(kept.panel(), kPixelScale), enlarged(away.panel(), kPixelScale)},
                      colours);
}

// Stage 4: each drawn face flat in its depth bucket's colour, in the walk's order, and beside
// it the colours from the nearest bucket (top) to the farthest. The walk gives the walked
// buckets' faces farthest bucket first, so the drawing order is runs of one bucket each.
IndexedPicture buckets_picture(const ViewerState& state, FrameAccount& account) {
  Colours colours;
  const std::array<std::uint8_t, 256> greys = dim_greys(state, colours);
  std::array<std::uint32_t, kWalkedBucketCount> in_bucket{};
  for (std::uint32_t n = 0; n < state.filed_count; ++n) ++in_bucket[state.filed_faces[n] >> 16];
  std::optional<std::size_t> nearest, farthest;
  for (std::size_t k = 0; k < kWalkedBucketCount; ++k) {
    if (in_bucket[k] == 0) continue;
    if (!nearest) nearest = k;
    farthest = k;
    ++account.buckets;
  }
  account.drawn = state.filed_count;
  if (nearest) {
    account.nearest_bucket = static_cast<std::uint32_t>(kNearestBucket + *nearest);
    account.farthest_bucket = static_cast<std::uint32_t>(kNearestBucket + *farthest);
  }
  const double near_end = static_cast<double>(nearest.value_or(0));
  const double far_end = static_cast<double>(farthest.value_or(0));

  Sketch sketch(state, frame_panel(state.picture, greys));
  std::uint32_t drawn = 0;
  for (std::size_t k = kWalkedBucketCount; k-- > 0;) {
    if (in_bucket[k] == 0) continue;
    sketch.draw_flat(&state.walk_order[drawn], in_bucket[k],
                     ramp(colours, fraction(static_cast<double>(k), near_end, far_end)));
    drawn += in_bucket[k];
  }
  Panel bar(8, kScreenSide, 0);
  for (std::size_t y = 0; y < bar.height; ++y) {
    const std::uint8_t colour =
        ramp(colours, static_cast<double>(y) / static_cast<double>(bar.height - 1));
    std::fill_n(bar.pixels.begin() + static_cast<std::ptrdiff_t>(y * bar.width), bar.width, colour);
  }
  return side_by_side({enlarged(sketch.panel(), kPixelScale), enlarged(bar, kPixelScale)}, colours);
}

inline constexpr std::size_t kZoomSide = 512;  // a zoomed panel's side, in picture pixels

// A square of the frame, columns [left, left + side) and rows [top, top + side), around a box,
// with two pixels of margin or more on each side, and the largest whole zoom that keeps it
// within kZoomSide.
struct Crop {
  std::size_t left, top, side, zoom;
};
Crop crop_around(std::size_t left, std::size_t top, std::size_t right, std::size_t bottom) {
  const std::size_t side = std::min(kScreenSide, std::max(right - left, bottom - top) + 5);
  const auto first = [side](std::size_t low, std::size_t high) {
    const auto centre = static_cast<std::ptrdiff_t>((low + high + 1) / 2);
    return static_cast<std::size_t>(
        std::clamp<std::ptrdiff_t>(centre - static_cast<std::ptrdiff_t>(side / 2), 0,
                                   static_cast<std::ptrdiff_t>(kScreenSide - side)));
  };
  return {first(left, right), first(top, bottom), side, std::max<std::size_t>(1, kZoomSide / side)};
}

struct Point {
  std::size_t x, y;
};

inline constexpr std::size_t kGridZoom = 16;

// The crop of `source` zoomed, with the grid of its pixels and the triangle of `corners` (each
// a pixel's top left corner, where the edges start).
Panel zoomed(const Panel& source, const Crop& crop, const std::array<Point, 3>& corners,
             Colours& colours) {
  Panel out = enlarged(source, crop.left, crop.top, crop.side, crop.side, crop.zoom);
  const std::uint8_t grid = colours.of({16, 16, 16});
  const std::uint8_t edge = colours.of({255, 255, 255});
  const auto last = static_cast<double>(out.width - 1);
  // Too fine a grid hides what it divides.
  for (std::size_t n = 0; crop.zoom >= kGridZoom && n < crop.side; ++n) {
    const auto at = static_cast<double>(n * crop.zoom);
    draw_line(out, at, 0, at, last, 1, grid);
    draw_line(out, 0, at, last, at, 1, grid);
  }
  const auto x = [&](const Point& p) {
    return (static_cast<double>(p.x) - static_cast<double>(crop.left)) *
           static_cast<double>(crop.zoom);
  };
  const auto y = [&](const Point& p) {
    return (static_cast<double>(p.y) - static_cast<double>(crop.top)) *
           static_cast<double>(crop.zoom);
  };
  for (std::size_t k = 0; k < 3; ++k) {
    const Point& from = corners[k];
    const Point& to = corners[(k + 1) % 3];
    draw_line(out, x(from), y(from), x(to), y(to), 2, edge);
  }
  return out;
}

// Stage 5, one face: the largest drawn face on the screen, drawn alone by draw_faces after the
// faces before it (whose texture offsets it may meet), zoomed. On the screen, over the
// finished frame, its spans, one a line, in two alternating colours, with the triangle of its
// corners (sx, sy); in the picture, the texels each span read, in its line's colour, with the
// triangle of the corners' (env_u, env_v). Which texel a pixel read comes from drawing the face
// from a picture whose every texel holds its column, then from one whose texels hold their row.
// `walked` is the state as the walk left it, before any face was drawn.
IndexedPicture spans_picture(const ViewerState& walked, std::span<const std::uint8_t> frame,
                             FrameAccount& account) {
  Colours colours;
  const std::array<std::uint8_t, 256> greys = dim_greys(walked, colours);
  std::optional<std::uint32_t> largest;
  std::int16_t largest_facing = -1;
  for (std::uint32_t n = 0; n < walked.filed_count; ++n) {
    const FaceCorners& face = walked.walk_order[n];
    const VertexRecord a = vertex_at(walked, face.a), b = vertex_at(walked, face.b),
                       c = vertex_at(walked, face.c);
    if (!on_screen(a.sx, a.sy) || !on_screen(b.sx, b.sy) || !on_screen(c.sx, c.sy)) continue;
    const std::int16_t twice_area = facing_of(walked, face);
    if (twice_area > largest_facing) {
      largest_facing = twice_area;
      largest = n;
    }
  }
  if (!largest) throw ToolError("no face of the frame lies wholly on the screen");
  const FaceCorners& face = walked.walk_order[*largest];
  account.span_position = *largest;

  // Over 0 in colour 1: the face's pixels are those left at 1. Then its texels' columns, rows.
  const Panel none(kScreenSide, kScreenSide, 0);
  const auto drawn_alone = [&](auto texel_value) {
    Sketch sketch(walked, none);
    sketch.draw(walked.walk_order.data(), *largest);
    sketch.clear(none);
    for (std::size_t t = 0; t < kAreaSize; ++t) sketch.picture()[t] = texel_value(t);
    sketch.draw(&face, 1);
    return sketch.panel();
  };
  const Panel mask = drawn_alone([](std::size_t) { return std::uint8_t{1}; });
  const Panel columns = drawn_alone([](std::size_t t) { return static_cast<std::uint8_t>(t); });
  const Panel rows = drawn_alone([](std::size_t t) { return static_cast<std::uint8_t>(t >> 8); });

  const std::array<std::uint8_t, 2> line_colours{colours.of({255, 160, 32}),
                                                 colours.of({255, 236, 128})};
  Panel screen = frame_panel(frame, greys), texels = frame_panel(walked.picture, greys);
  std::size_t left = kScreenSide, top = kScreenSide, right = 0, bottom = 0;
  std::size_t u_low = kScreenSide, v_low = kScreenSide, u_high = 0, v_high = 0;
  for (std::size_t y = 0; y < kScreenSide; ++y) {
    bool line = false;
    for (std::size_t x = 0; x < kScreenSide; ++x) {
      if (mask.at(x, y) != 1) continue;
      const std::uint8_t colour = line_colours[account.span_lines % 2];
      line = true;
      ++account.span_pixels;
      screen.at(x, y) = colour;
      const std::size_t u = columns.at(x, y), v = rows.at(x, y);
      texels.at(u, v) = colour;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
      u_low = std::min(u_low, u), u_high = std::max(u_high, u);
      v_low = std::min(v_low, v), v_high = std::max(v_high, v);
    }
    account.span_lines += line ? 1 : 0;
  }
  if (account.span_pixels == 0) throw ToolError("the largest face of the frame draws no pixel");

  std::array<Point, 3> on_screen_at{}, in_picture_at{};
  const std::array<std::uint32_t, 3> addresses{face.a, face.b, face.c};
  for (std::size_t k = 0; k < 3; ++k) {
    const VertexRecord corner = vertex_at(walked, addresses[k]);
    on_screen_at[k] = {static_cast<std::size_t>(corner.sx), static_cast<std::size_t>(corner.sy)};
    in_picture_at[k] = {corner.env_u, corner.env_v};
    left = std::min(left, on_screen_at[k].x), right = std::max(right, on_screen_at[k].x);
    top = std::min(top, on_screen_at[k].y), bottom = std::max(bottom, on_screen_at[k].y);
    u_low = std::min(u_low, in_picture_at[k].x), u_high = std::max(u_high, in_picture_at[k].x);
    v_low = std::min(v_low, in_picture_at[k].y), v_high = std::max(v_high, in_picture_at[k].y);
  }
  return side_by_side(
      {zoomed(screen, crop_around(left, top, right, bottom), on_screen_at, colours),
       zoomed(texels, crop_around(u_low, v_low, u_high, v_high), in_picture_at, colours)},
      colours);
}

// Stage 5, the whole frame: the display's memory as the run shows it, in the picture's colours.
IndexedPicture frame_picture(const ViewerState& state, std::span<const std::uint8_t> frame) {
  Colours colours;
  const std::array<std::uint8_t, 256> shown = shown_colours(state, colours);
  return side_by_side({enlarged(frame_panel(frame, shown), kPixelScale)}, colours);
}

}  // namespace

FramePictures draw_frame_pictures(ViewerState& state, Platform& platform, std::uint32_t frame) {
  if (frame < 1 || frame > kFrameLimit) throw ToolError("no frame " + std::to_string(frame));
  for (std::uint32_t n = 1; n < frame; ++n) {
    if (viewer_frame_step(state, platform)) {
      throw ToolError("the run stopped after frame " + std::to_string(n));
    }
  }
  FramePictures out;
  out.account.frame = frame;
  // Stage 1 shows only in what the others do: the angles turned into the rotation.
  build_rotation(state);
  transform_vertices(state);
  out.pictures.push_back({"points", points_picture(state, out.account)});
  cull_and_bucket_faces(state);
  walk_depth_buckets(state);
  out.pictures.push_back({"faces", faces_picture(state, out.account)});
  out.pictures.push_back({"buckets", buckets_picture(state, out.account)});
  const auto walked = std::make_unique<ViewerState>(state);
  draw_faces(state, state.walk_order.data(), state.filed_count);
  wait_vertical_retrace(platform.display);
  present_frame(state, platform.display);
  const std::span<const std::uint8_t> shown(platform.display.memory());
  out.pictures.push_back({"spans", spans_picture(*walked, shown, out.account)});
  out.pictures.push_back({"frame", frame_picture(state, shown)});
  return out;
}

std::string describe(const FrameAccount& a) {
  const auto n = [](std::uint32_t value) { return std::to_string(value); };
  return "frame " + n(a.frame) + ": " + n(a.vertices) + " vertices; " + n(a.faces) + " faces, " +
         n(a.kept) + " facing the eye and " + n(a.faces - a.kept) + " turned away\n" +
         "drawn: " + n(a.drawn) + " faces in " + n(a.buckets) + " depth buckets, from " +
         n(a.nearest_bucket) + " to " + n(a.farthest_bucket) + "\n" +
         "spans: the largest face, number " + n(a.span_position + 1) +
         " of the drawing order: " + n(a.span_lines) + " lines, " + n(a.span_pixels) + " pixels\n";
}

}  // namespace kxl::frame_pictures
