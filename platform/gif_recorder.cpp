// FIXME: placeholder until the GIF encoder lands; records nothing.
#include "platform/recorders.h"

namespace kxl {
struct GifRecorder::Encoder {};
GifRecorder::GifRecorder(Display& inner, std::string path) : RecordingDisplay(inner), path_(std::move(path)) {}
GifRecorder::~GifRecorder() = default;
void GifRecorder::start(const Palette&) {}
void GifRecorder::record(const DisplayMemory&) {}
void GifRecorder::finish() {}
}  // namespace kxl
