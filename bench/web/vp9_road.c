// The other road to the page's WebM, measured: libvpx itself (Debian's source, built for the
// web by vp9_road.sh, and natively for comparison) encoding a run's frames as the native
// recorder does (512 x 512, BT.601 limited range, real time at cpu-used 8, constant quality 33,
// static-thresh 1000), on one thread as the page's module has.
//   vp9_road FRAMES_DIR PICTURE OUT.ivf
// Prints the encode's milliseconds (the frames already in memory) and the file's bytes.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

// Turns a run of 256-colour frames into a VP9 file and times the work. The palette is first
// reduced to three 256-entry tables of Y, Cb and Cr, and all the frames are loaded before the
// clock starts. Each frame is then looked up through the tables into one reused I420 image at
// twice the size, handed to libvpx, and the packets that come back are appended to an IVF file.
enum { kSide = 256, kRows = 255, kScale = 2, kWide = kSide * kScale, kFrames = 1000 };

static const char kUsage[] =
    "usage: vp9_road FRAMES_DIR PICTURE OUT.ivf\n"
    "Encodes the run's VIEWER_DUMP frames over the .scx PICTURE's palette with libvpx's VP9 at\n"
    "the native recorder's settings, on one thread, and prints the time and the bytes.\n";

// Shifts instead of a memory copy, so the bytes are little-endian on any host: 1007 is stored as
// EF 03 00 00.
static void put32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = (uint8_t)(v >> (8 * i));
}

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
  if (argc == 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 4) {
    fputs(kUsage, stderr);
    return 2;
  }
  // Each palette index's Y, Cb and Cr, BT.601 in limited range.
  uint8_t header[10 + 768];
  FILE* picture = fopen(argv[2], "rb");
  if (!picture || fread(header, 1, sizeof header, picture) != sizeof header) {
    fprintf(stderr, "vp9_road: cannot read %s\n", argv[2]);
    return 1;
  }
  fclose(picture);
  uint8_t luma[256], blue[256], red[256];
  for (int i = 0; i < 256; ++i) {
    // Palette entries start at byte 10, three bytes a colour, six bits each; integer division
    // widens them, so 63 gives 255 and 32 gives 129.
    const double r = (header[10 + 3 * i] & 63) * 255 / 63, g = (header[11 + 3 * i] & 63) * 255 / 63,
                 b = (header[12 + 3 * i] & 63) * 255 / 63;
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    // White gives Y 235 with both chroma at 128; pure red gives Y 81, Cb 90, Cr 240.
    luma[i] = (uint8_t)lround(16 + y * 219 / 255);
    blue[i] = (uint8_t)lround(128 + (b - y) / 1.772 * 224 / 255);
    red[i] = (uint8_t)lround(128 + (r - y) / 1.402 * 224 / 255);
  }
  // A file holds 255 rows but a slot has 256; the zero fill leaves the last row at palette index
  // 0.
  uint8_t* frames = calloc((size_t)kFrames, kSide * kSide);
  for (int n = 0; n < kFrames; ++n) {
    char name[4096];
    snprintf(name, sizeof name, "%s/frame_%04d.raw", argv[1], n + 1);
    FILE* f = fopen(name, "rb");
    if (!f || fread(frames + (size_t)n * kSide * kSide, 1, kRows * kSide, f) != kRows * kSide) {
      fprintf(stderr, "vp9_road: cannot read %s\n", name);
      return 1;
    }
    fclose(f);
  }

  vpx_codec_enc_cfg_t config;
  vpx_codec_enc_config_default(vpx_codec_vp9_cx(), &config, 0);
  config.g_w = config.g_h = kWide;
  // One tick is 20/1007 s and each frame lasts one tick, about 50.35 frames a second.
  config.g_timebase.num = 20;
  config.g_timebase.den = 1007;
  config.g_threads = 1;
  config.g_lag_in_frames = 0;
  config.rc_end_usage = VPX_Q;
  config.rc_min_quantizer = 0;
  config.rc_max_quantizer = 63;
  vpx_codec_ctx_t codec;
  if (vpx_codec_enc_init(&codec, vpx_codec_vp9_cx(), &config, 0) != VPX_CODEC_OK) {
    fprintf(stderr, "vp9_road: %s\n", vpx_codec_error(&codec));
    return 1;
  }
  // Controls act on an initialised codec, so they follow the init call; VPX_Q takes its quality
  // from this level.
  vpx_codec_control(&codec, VP8E_SET_CQ_LEVEL, 33);
  vpx_codec_control(&codec, VP8E_SET_CPUUSED, 8);
  vpx_codec_control(&codec, VP8E_SET_STATIC_THRESHOLD, 1000);
  vpx_codec_control(&codec, VP9E_SET_ROW_MT, 1);
  // The value is a base-2 logarithm: 1 asks for two tile columns.
  vpx_codec_control(&codec, VP9E_SET_TILE_COLUMNS, 1);

  FILE* out = fopen(argv[3], "wb");
  uint8_t ivf[32] = {'D', 'K', 'I', 'F', 0, 0, 32, 0, 'V', 'P', '9', '0'};
  ivf[12] = kWide & 255, ivf[13] = kWide >> 8, ivf[14] = kWide & 255, ivf[15] = kWide >> 8;
  // Rate, then scale: the timebase inverted.
  put32(ivf + 16, 1007);
  put32(ivf + 20, 20);
  put32(ivf + 24, kFrames);
  fwrite(ivf, 1, sizeof ivf, out);
  long bytes = sizeof ivf;

  vpx_image_t image;
  vpx_img_alloc(&image, VPX_IMG_FMT_I420, kWide, kWide, 16);
  const double started = now_ms();
  // The extra pass, with no image, flushes the encoder.
  for (int n = 0; n <= kFrames; ++n) {
    vpx_image_t* next = NULL;
    if (n < kFrames) {
      const uint8_t* frame = frames + (size_t)n * kSide * kSide;
      for (int y = 0; y < kWide; ++y) {
        // Rows are found by stride, since alignment can make it wider than the picture.
        uint8_t* row = image.planes[0] + y * image.stride[0];
        for (int x = 0; x < kWide; ++x) row[x] = luma[frame[(y / kScale) * kSide + x / kScale]];
      }
      // At 2x each chroma sample covers one frame pixel.
      for (int y = 0; y < kSide; ++y) {
        uint8_t* cb = image.planes[1] + y * image.stride[1];
        uint8_t* cr = image.planes[2] + y * image.stride[2];
        for (int x = 0; x < kSide; ++x) {
          cb[x] = blue[frame[y * kSide + x]];
          cr[x] = red[frame[y * kSide + x]];
        }
      }
      next = &image;
    }
    if (vpx_codec_encode(&codec, next, n, 1, 0, VPX_DL_REALTIME) != VPX_CODEC_OK) {
      fprintf(stderr, "vp9_road: %s\n", vpx_codec_error(&codec));
      return 1;
    }
    // A null iterator starts a fresh walk; packets are written out here because the next encode
    // call may reuse their memory.
    vpx_codec_iter_t iter = NULL;
    for (const vpx_codec_cx_pkt_t* p; (p = vpx_codec_get_cx_data(&codec, &iter));) {
      if (p->kind != VPX_CODEC_CX_FRAME_PKT) continue;
      uint8_t frame_header[12];
      put32(frame_header, (uint32_t)p->data.frame.sz);
      put32(frame_header + 4, (uint32_t)p->data.frame.pts);
      // Upper half of the 64-bit timestamp, zero because frame numbers stay below 1000.
      put32(frame_header + 8, 0);
      fwrite(frame_header, 1, sizeof frame_header, out);
      fwrite(p->data.frame.buf, 1, p->data.frame.sz, out);
      bytes += (long)(sizeof frame_header + p->data.frame.sz);
    }
  }
  // The span covers the table lookups and file writes as well as the encoding.
  const double took = now_ms() - started;
  fclose(out);
  vpx_codec_destroy(&codec);
  printf("vp9 %d frames in %.0f ms, %ld bytes\n", kFrames, took, bytes);
  return 0;
}
