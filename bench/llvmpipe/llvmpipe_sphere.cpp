// llvmpipe_sphere [--frames N] [--ppm FILE]: draws the viewer's 1000 frames (or N, to see what
// start-up costs) of the 5,000-face sphere with
// OpenGL on an EGL surfaceless display (Mesa's llvmpipe when LIBGL_ALWAYS_SOFTWARE=1 or
// GALLIUM_DRIVER=llvmpipe), 256 x 256 into a framebuffer object, reading every frame back as
// the viewer presents every frame. It prints the renderer and a checksum of the last frame read
// (only the last, so that checking costs nothing next to the frames); --ppm writes that frame
// for a look.
//
// The scene is the viewer's: the sample picture as background and as environment map, the
// sphere at kObjectDepth turned by the viewer's rotation matrix for angles stepped 8, 4 and 2
// a frame, projected at 128 + kFocalFactor * X / Z. Each vertex's texture coordinate comes from
// its rotated normal as the viewer's env_u / env_v do (u = 128 + n_x / 2, v = 128 + n_y / 2 in
// 256 texels), through GL_NORMAL_MAP texture generation and a texture matrix, so llvmpipe does
// the transform itself. Faces facing away are culled; the depth test replaces the depth sort.
#define GL_GLEXT_PROTOTYPES 1
#define EGL_EGLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/llvmpipe/sphere_scene.h"
#include "common/picture_file.h"
#include "common/viewer_contract.h"
#include "tools/sample_assets/sample_assets.h"
#include "viewer/geometry/sine_tables.h"

namespace {

constexpr int kSide = 256;
constexpr std::size_t kFrameBytes = std::size_t{kSide} * kSide * 4;

int fail(const char* what) {
  std::fprintf(stderr, "llvmpipe_sphere: %s\n", what);
  return 1;
}

// The sample picture as RGBA: its 6-bit palette widened to 8 bits, rows from the top.
std::vector<std::uint8_t> picture_rgba() {
  const std::vector<std::uint8_t> file = kxl::sample_assets::make_picture_file();
  std::vector<std::uint8_t> rgba(kxl::kPicturePixelCount * 4);
  for (std::size_t i = 0; i < kxl::kPicturePixelCount; ++i) {
    const std::uint8_t* colour =
        &file[kxl::kPaletteOffset + 3 * std::size_t{file[kxl::kPicturePixelOffset + i]}];
    for (std::size_t c = 0; c < 3; ++c)
      rgba[4 * i + c] = static_cast<std::uint8_t>(colour[c] * 255 / 63);
    rgba[4 * i + 3] = 255;
  }
  return rgba;
}

// The viewer's rotation matrix for the three angles, in floating point, rows giving X, Y, Z.
std::array<double, 9> rotation(std::size_t ax, std::size_t ay, std::size_t az) {
  const auto s = [](std::size_t a) { return kxl::SineTable[a] / 256.0; };
  const auto c = [](std::size_t a) { return kxl::CosineTable[a] / 256.0; };
  const double sx = s(ax), cx = c(ax), sy = s(ay), cy = c(ay), sz = s(az), cz = c(az);
  return {cy * cz,
          sz * cx + sy * cz * sx,
          sz * sx - sy * cz * cx,
          -sz * cy,
          cx * cz - sz * sy * sx,
          sx * cz + sz * sy * cx,
          sy,
          -cy * sx,
          cy * cx};
}

// Model-view for the viewer's frame: rotate, move to kObjectDepth, then turn the viewer's
// y-down, z-forward axes into OpenGL's eye space (y up, looking down -z). Column-major.
std::array<GLdouble, 16> model_view(const std::array<double, 9>& m) {
  std::array<GLdouble, 16> g{};
  const double flip[3] = {1, -1, -1};
  for (std::size_t row = 0; row < 3; ++row) {
    for (std::size_t col = 0; col < 3; ++col) g[col * 4 + row] = flip[row] * m[row * 3 + col];
  }
  g[14] = -double{kxl::kObjectDepth};
  g[15] = 1;
  return g;
}

}  // namespace

int main(int argc, char** argv) {
  const char* usage =
      "usage: llvmpipe_sphere [--frames N] [--ppm FILE]\n"
      "draws 1000 (or N >= 1) frames of the 5,000-face sphere with OpenGL, reading\n"
      "each back; --ppm FILE writes the last frame\n";
  const char* ppm_path = nullptr;
  int frames = kxl::llvmpipe_bench::kFrames;
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(usage, stdout);
    return 0;
  }
  for (int i = 1; i < argc; i += 2) {
    const bool has_value = i + 1 < argc;
    if (has_value && std::strcmp(argv[i], "--ppm") == 0) {
      ppm_path = argv[i + 1];
      continue;
    }
    if (has_value && std::strcmp(argv[i], "--frames") == 0) frames = std::atoi(argv[i + 1]);
    if (!has_value || std::strcmp(argv[i], "--frames") != 0 || frames < 1) {
      std::fputs(usage, stderr);
      return 2;
    }
  }

  const auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!get_platform_display) return fail("no eglGetPlatformDisplayEXT");
  EGLDisplay display =
      get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
    return fail("cannot open the surfaceless EGL display");
  }
  if (!eglBindAPI(EGL_OPENGL_API)) return fail("no desktop OpenGL");
  const EGLint config_attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                      EGL_OPENGL_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  if (!eglChooseConfig(display, config_attributes, &config, 1, &configs) || configs < 1) {
    return fail("no EGL config");
  }
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
  if (context == EGL_NO_CONTEXT ||
      !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    return fail("cannot make a surfaceless context current");
  }
  std::printf("GL_RENDERER: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));

  GLuint framebuffer = 0, renderbuffers[2] = {};
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glGenRenderbuffers(2, renderbuffers);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[0]);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSide, kSide);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                            renderbuffers[0]);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[1]);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, kSide, kSide);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffers[1]);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    return fail("incomplete framebuffer");
  }
  glViewport(0, 0, kSide, kSide);

  const std::vector<std::uint8_t> picture = picture_rgba();
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               picture.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_TEXTURE_2D);

  // The sphere in buffers, once: positions and normals as stored, faces as indices.
  const kxl::test_support::Mesh mesh = kxl::llvmpipe_bench::make_scene_sphere();
  std::vector<GLfloat> vertices;
  for (const kxl::MeshVertex& v : mesh.vertices) {
    for (const std::int16_t value : {v.x, v.y, v.z, v.nx, v.ny, v.nz}) vertices.push_back(value);
  }
  std::vector<GLuint> indices;
  for (const auto& face : mesh.faces) indices.insert(indices.end(), face.begin(), face.end());
  GLuint buffers[2] = {};
  glGenBuffers(2, buffers);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(GLfloat)),
               vertices.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(GLuint)),
               indices.data(), GL_STATIC_DRAW);
  glVertexPointer(3, GL_FLOAT, 6 * sizeof(GLfloat), nullptr);
  glNormalPointer(GL_FLOAT, 6 * sizeof(GLfloat),
                  reinterpret_cast<const void*>(3 * sizeof(GLfloat)));

  // Eye-space normal (stored units, 256 = 1) to texture coordinates: s = (128 + n_x / 2) / 256
  // and, the eye's y being the viewer's -y, t = (128 + n_y / 2) / 256 = 0.5 - eye_y / 512.
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glTranslated(0.5, 0.5, 0);
  glScaled(1.0 / 512, -1.0 / 512, 1);
  glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_NORMAL_MAP);
  glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_NORMAL_MAP);

  // The viewer's projection: kFocalFactor / 128 = 2 across the half view, at near plane 1.
  const double half = 128.0 / kxl::kFocalFactor;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-half, half, -half, half, 1, 10000);
  glCullFace(GL_BACK);
  glFrontFace(GL_CCW);

  std::vector<std::uint8_t> frame(kFrameBytes);
  std::size_t ax = 0, ay = 0, az = 0;
  for (int n = 0; n < frames; ++n) {
    // Background: the picture over the whole view, no depth.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glClear(GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 1);
    glVertex2f(1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, 1);
    glTexCoord2f(0, 0);
    glVertex2f(-1, 1);
    glEnd();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();

    // The sphere.
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixd(model_view(rotation(ax, ay, az)).data());
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT, nullptr);

    glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());

    // The viewer's steps: 8, 4 and 2 of 1024 a frame.
    ax = (ax + 8) % 1024;
    ay = (ay + 4) % 1024;
    az = (az + 2) % 1024;
  }
  std::uint64_t checksum = 0xcbf29ce484222325ull;  // FNV-1a 64
  for (const std::uint8_t byte : frame) checksum = (checksum ^ byte) * 0x100000001b3ull;
  std::printf("frames: %d, checksum of the last frame read: %016llx\n", frames,
              static_cast<unsigned long long>(checksum));

  if (ppm_path) {
    std::FILE* file = std::fopen(ppm_path, "wb");
    if (!file) return fail("cannot write the picture");
    std::fprintf(file, "P6\n%d %d\n255\n", kSide, kSide);
    // Read bottom row first: written top row first.
    for (std::size_t row = kSide; row-- > 0;) {
      for (std::size_t x = 0; x < kSide; ++x)
        std::fwrite(&frame[(row * kSide + x) * 4], 1, 3, file);
    }
    std::fclose(file);
  }
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display, context);
  eglTerminate(display);
  return 0;
}
