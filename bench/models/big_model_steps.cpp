// big_model_steps MODEL: the preparation's steps on MODEL, each timed on the wall clock, as
// mesh_to_3ds runs them: prepare() with the steps it reports (reading: the import in its child
// process, and the answer through the pipe; preparing: the weld, the degenerate and repeated
// faces, the open edges; simplifying: the simplifier's rounds and the faces drawn from behind,
// then the .3ds written; scaling: meshinfo's scale), then the import alone in this process
// (assimp's reader and steps, and the copy into our mesh) to tell the child's share apart.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/tool_error.h"
#include "tools/mesh_import/mesh_import.h"
#include "tools/preparation/preparation.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs("usage: big_model_steps MODEL\nTimes the preparation's steps on MODEL.\n",
               argc == 2 ? stdout : stderr);
    return argc == 2 ? 0 : 2;
  }
  const std::string path = argv[1];
  try {
    std::vector<std::pair<std::string, Clock::time_point>> marks;
    kxl::preparation::Options options;
    options.on_step = [&marks](const char* step) { marks.emplace_back(step, Clock::now()); };
    const Clock::time_point start = Clock::now();
    const kxl::preparation::Preparation prepared = kxl::preparation::prepare(path, options);
    marks.emplace_back("done", Clock::now());
    for (std::size_t k = 0; k + 1 < marks.size(); ++k) {
      std::printf(
          "%-12s %8.0f ms\n", marks[k].first.c_str(),
          std::chrono::duration<double, std::milli>(marks[k + 1].second - marks[k].second).count());
    }
    std::printf("%-12s %8.0f ms (%zu faces, %zu vertices written)\n", "prepare", ms_since(start),
                prepared.face_count, prepared.vertex_count);
    const Clock::time_point alone = Clock::now();
    const kxl::ImportedModel model = kxl::import_model(path);
    std::printf("%-12s %8.0f ms (%zu faces, %zu vertices imported, in this process)\n", "import",
                ms_since(alone), model.faces.size(), model.vertices.size());
  } catch (const kxl::ToolError& error) {
    std::fprintf(stderr, "big_model_steps: %s\n", error.what());
    return 1;
  }
  return 0;
}
