// gallery [--viewer-files FOLDER] DIR OUT: a page of every model under DIR, in OUT.
#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/shown_text.h"
#include "common/system_errors.h"
#include "common/tool_error.h"
#include "platform/command_line.h"
#include "platform/program_name.h"
#include "tools/collection/gallery.h"
#include "tools/collection/thumbnail.h"
#include "tools/picture/picture_files.h"

namespace fs = std::filesystem;
namespace collection = kxl::collection;

namespace {

std::string usage() {
  return "usage: " + kxl::program_name("gallery") +
         " [--viewer-files FOLDER] DIR OUT\n"
         "Makes OUT/index.html, a page of every model under DIR and its folders: each model's\n"
         "thumbnail (the viewer's own frame), name, faces and format, turning live when pointed\n"
         "at or clicked, with its PNG, GIF and MP4 to download; and the files it could not show,\n"
         "with the reason. Every core prepares models at once. A second run makes again only\n"
         "the models whose files changed, and leaves out those removed. Nothing is written\n"
         "outside OUT, and DIR is never changed. OUT opens from disk or from any web server.\n"
         "  --viewer-files FOLDER  where the viewer element's files are (korvander-viewer.js and\n"
         "                         those beside it, as ./web.sh --build-only leaves them in\n"
         "                         build/web/site); by default the installed ones\n"
         "Each model gets the importer's limits (KXL_IMPORT_TIME_LIMIT=SECONDS, default " +
         std::to_string(kxl::kImportLimits.time.count()) +
         ").\n"
         "Exit code 0 when the page was written (whatever it could not show), 1 when it could\n"
         "not be, 2 for wrong arguments.\n";
}

// A file a model refers to: "" once it is gone or cannot be read.
std::string hash_of_file(const fs::path& path) {
  std::string why;
  return fs::is_regular_file(path) ? collection::file_hash(path, why) : "";
}

// OUT's files, each put in place whole; a failure names the file.
void write_out(const fs::path& path, std::span<const std::uint8_t> bytes) {
  try {
    kxl::write_file_atomically(path.string(), bytes);
  } catch (const kxl::ToolError& error) {
    throw kxl::ToolError(kxl::quoted(path.string()) + ": " + error.what(), error.exit_code());
  }
}
void write_out(const fs::path& path, std::string_view text) {
  write_out(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// A file copied into OUT, rewritten only when it differs.
void copy_in(const fs::path& from, const fs::path& to) {
  std::vector<std::uint8_t> bytes;
  try {
    bytes = kxl::read_whole_file(from.string());
  } catch (const kxl::ToolError& error) {
    throw kxl::ToolError(kxl::quoted(from.string()) + ": " + error.what(), error.exit_code());
  }
  std::string why;
  if (fs::is_regular_file(to) &&
      collection::file_hash(to, why) == collection::content_hash(bytes)) {
    return;
  }
  write_out(to, bytes);
}

// A folder of OUT's own: made when missing, refused when it is a link (writing through it would
// write outside OUT) or not a folder.
void own_folder(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (fs::is_symlink(status) || (fs::exists(status) && !fs::is_directory(status))) {
    throw kxl::ToolError(kxl::quoted(path.string()) +
                         " is not a folder of its own; move it away or name another OUT");
  }
  if (!fs::exists(status) && !fs::create_directory(path, error) && error) {
    throw kxl::ToolError("cannot make " + kxl::quoted(path.string()) + ": " + error.message());
  }
}

// The option by which the gallery runs itself for one model: a process of its own, started by
// posix_spawn from a worker thread, so no lock another thread holds is copied into it.
constexpr std::string_view kMakeOne = "--make-one-thumbnail";

extern "C" char** environ;

// The answer of `gallery --make-one-thumbnail PATH` (thumbnail_answer's bytes), or a refusal
// saying why there is none.
std::vector<std::uint8_t> answer_of_own_process(const std::string& path) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    throw kxl::ToolError("cannot make a pipe: " + kxl::system_error_text(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // What an importer prints of a damaged file (assimp's asserts) would break the progress line;
  // the answer says why a model was refused.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const std::string self = "/proc/self/exe";
  std::string option(kMakeOne);
  std::string file = path;
  char* argv[] = {const_cast<char*>("gallery"), option.data(), file.data(), nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::vector<std::uint8_t> answer;
  if (spawned == 0) {
    std::uint8_t buffer[1 << 16];
    for (;;) {
      const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      answer.insert(answer.end(), buffer, buffer + n);
    }
  }
  ::close(fds[0]);
  if (spawned != 0)
    throw kxl::ToolError("cannot start a process: " + kxl::system_error_text(spawned));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) answer.clear();
  return answer;
}

// The process of one model: its answer on standard output. It ends with the gallery.
int make_one(const std::string& path) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const kxl::ChildLimits limits = kxl::import_limits(std::getenv(kxl::kImportTimeSetting));
  const std::vector<std::uint8_t> answer =
      collection::thumbnail_answer(path, collection::kTileSide, limits);
  return std::fwrite(answer.data(), 1, answer.size(), stdout) == answer.size() &&
                 std::fflush(stdout) == 0
             ? 0
             : 1;
}

fs::path executable_folder() {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : exe.parent_path();
}

// The installed layout (PREFIX/bin and PREFIX/share/korvander-xl), which the build tree keeps
// too; the element's files also where ./web.sh builds them beside the build tree's folder.
fs::path page_files_folder() { return executable_folder() / "../share/korvander-xl/gallery"; }
fs::path viewer_files_folder(const std::string& named) {
  if (!named.empty()) return named;
  for (const fs::path& folder : {executable_folder() / "../share/korvander-xl/viewer",
                                 executable_folder() / "../../web/site"}) {
    if (fs::is_regular_file(folder / collection::kViewerFiles[0])) return folder;
  }
  return {};
}

// How often a long run records what it has done.
constexpr std::chrono::seconds kSavedEvery{10};

// What a run does with one model, and what it found.
struct Job {
  std::string path;
  collection::Entry entry;
  bool made = false;  // prepared in this run, not taken from the record
};

class Gallery {
 public:
  Gallery(fs::path dir, fs::path out, std::vector<collection::Entry> old)
      : dir_(std::move(dir)), out_(std::move(out)) {
    for (collection::Entry& e : old) by_hash_.emplace(e.file_hash, std::move(e));
  }

  void run(Job& job) const {
    collection::Entry& e = job.entry;
    e.path = job.path;
    e.format = collection::format_name(job.path);
    const fs::path file = dir_ / job.path;
    std::string why;
    e.file_hash = collection::file_hash(file, why);
    if (!why.empty()) {
      e.reason = why;
      e.key = collection::key_of(e.file_hash, e.files);
      return;
    }
    if (kept(e)) return;
    job.made = true;
    try {
      const collection::Thumbnail t =
          collection::thumbnail_of_answer(answer_of_own_process(file.string()));
      for (const std::string& other : t.files) e.files.emplace_back(other, hash_of_file(other));
      e.key = collection::key_of(e.file_hash, e.files);
      const fs::path base = out_ / collection::kModelsFolder / e.key;
      write_out(fs::path(base).concat(".png"), t.png);
      write_out(fs::path(base).concat(".js"), collection::model_script(e.key, t.object_image));
      e.shown = true;
      e.faces = t.faces;
      e.model_faces = t.model_faces;
      e.frame = t.frame;
    } catch (const kxl::ToolError& error) {
      e.shown = false;
      e.reason = error.what();
      e.files.clear();
      e.key = collection::key_of(e.file_hash, e.files);
    }
  }

 private:
  // A model the record holds with the same files and whose outputs are in place.
  bool kept(collection::Entry& e) const {
    const auto [first, last] = by_hash_.equal_range(e.file_hash);
    for (auto it = first; it != last; ++it) {
      const collection::Entry& old = it->second;
      std::vector<std::pair<std::string, std::string>> files;
      for (const auto& [path, hash] : old.files) files.emplace_back(path, hash_of_file(path));
      if (collection::key_of(e.file_hash, files) != old.key) continue;
      const fs::path base = out_ / collection::kModelsFolder / old.key;
      if (old.shown && (!fs::is_regular_file(fs::path(base).concat(".png")) ||
                        !fs::is_regular_file(fs::path(base).concat(".js")))) {
        continue;
      }
      const std::string path = e.path;
      e = old;
      e.path = path;
      return true;
    }
    return false;
  }

 public:
  // What the last run recorded, for a record written while this one goes on.
  std::vector<collection::Entry> recorded() const {
    std::vector<collection::Entry> entries;
    for (const auto& [hash, e] : by_hash_) entries.push_back(e);
    return entries;
  }

 private:
  fs::path dir_;
  fs::path out_;
  std::multimap<std::string, collection::Entry> by_hash_;
};

// A line on the terminal, redrawn in place, of how far the run is.
class Progress {
 public:
  explicit Progress(std::size_t total) : total_(total), terminal_(::isatty(STDERR_FILENO) == 1) {}
  void show(std::size_t done, std::size_t made, std::size_t refused, std::string_view last) {
    if (!terminal_) return;
    std::string line = kxl::program_name("gallery") + ": " + kxl::grouped(done) + " of " +
                       kxl::grouped(total_) + " (" + kxl::grouped(made) + " made, " +
                       kxl::grouped(refused) + " refused) " + kxl::printable(last);
    if (line.size() > 79) line.resize(79);
    std::fprintf(stderr, "\r\x1b[K%s", line.c_str());
    std::fflush(stderr);
    shown_ = true;
  }
  void end() {
    if (shown_) std::fputs("\r\x1b[K", stderr);
  }

 private:
  std::size_t total_;
  bool terminal_;
  bool shown_ = false;
};

int run(const fs::path& given_dir, const fs::path& given_out, const std::string& viewer_named) {
  std::error_code error;
  if (!fs::is_directory(given_dir, error)) {
    throw kxl::ToolError(kxl::quoted(given_dir.string()) +
                         (fs::exists(given_dir, error) ? " is not a folder" : ": no such folder"));
  }
  const fs::path dir = fs::canonical(given_dir);
  const fs::path out = fs::weakly_canonical(fs::absolute(given_out));
  const fs::path out_parent = out.parent_path();
  if (!fs::is_directory(out_parent, error)) {
    throw kxl::ToolError("the folder " + kxl::quoted(out_parent.string()) +
                         " of OUT does not exist");
  }

  const auto within = [](const fs::path& inner, const fs::path& outer) {
    const auto [end, _] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return end == outer.end();
  };
  if (within(out, dir)) {
    throw kxl::ToolError("OUT " + kxl::quoted(given_out.string()) + " lies in DIR " +
                         kxl::quoted(given_dir.string()) +
                         ", which the gallery never changes: name a folder outside it");
  }
  if (within(dir, out)) {
    throw kxl::ToolError("DIR " + kxl::quoted(given_dir.string()) + " lies in OUT " +
                         kxl::quoted(given_out.string()) + ": name an OUT of its own");
  }
  const fs::path viewer_from = viewer_files_folder(viewer_named);
  if (!viewer_named.empty()) {
    for (const char* name : collection::kViewerFiles) {
      if (!fs::is_regular_file(viewer_from / name)) {
        throw kxl::ToolError("--viewer-files " + kxl::quoted(viewer_named) + " holds no " + name);
      }
    }
  }
  const fs::path page_from = page_files_folder();
  for (const char* name : collection::kPageFiles) {
    if (!fs::is_regular_file(page_from / name)) {
      throw kxl::ToolError(kxl::quoted((page_from / name).lexically_normal().string()) +
                           " is missing: the installation is incomplete");
    }
  }
  // A malformed time limit is said once, before any work.
  kxl::import_limits(std::getenv(kxl::kImportTimeSetting));

  own_folder(out);
  own_folder(out / collection::kModelsFolder);
  // A record that cannot be read costs only the models it would have kept.
  std::vector<std::uint8_t> record;
  try {
    if (fs::exists(out / collection::kRecordName)) {
      record = kxl::read_whole_file((out / collection::kRecordName).string());
    }
  } catch (const kxl::ToolError&) {
  }
  Gallery gallery(dir, out,
                  collection::read_record(std::string_view(
                      reinterpret_cast<const char*>(record.data()), record.size())));

  const std::vector<std::string> suffixes = kxl::model_suffixes();
  std::vector<Job> jobs;
  for (std::string& path : collection::find_models(dir, suffixes))
    jobs.push_back({.path = std::move(path), .entry = {}});

  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0}, made{0}, refused{0};
  std::mutex last_lock;
  std::string last;
  std::vector<std::size_t> finished;  // the jobs done, under last_lock
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < std::min<std::size_t>(cores, jobs.size()); ++i) {
    workers.emplace_back([&] {
      for (std::size_t k = next++; k < jobs.size(); k = next++) {
        gallery.run(jobs[k]);
        made += jobs[k].made;
        refused += !jobs[k].entry.shown;
        {
          const std::lock_guard hold(last_lock);
          last = jobs[k].path;
          finished.push_back(k);
        }
        ++done;
      }
    });
  }
  // Every so often the record holds what is done so far beside what the last run made, so a
  // run stopped on the way (Ctrl-C, a closed terminal, a full disk) loses none of the models it
  // prepared: the next run keeps them.
  const auto save_progress = [&] {
    std::vector<collection::Entry> entries = gallery.recorded();
    {
      const std::lock_guard hold(last_lock);
      for (const std::size_t k : finished) entries.push_back(jobs[k].entry);
    }
    try {
      write_out(out / collection::kRecordName, collection::write_record(entries));
    } catch (const kxl::ToolError&) {
      // Tried again at the next save; the run's last write says what is wrong.
    }
  };
  Progress progress(jobs.size());
  auto saved = std::chrono::steady_clock::now();
  while (done < jobs.size()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
      const std::lock_guard hold(last_lock);
      progress.show(done, made, refused, last);
    }
    if (std::chrono::steady_clock::now() - saved > kSavedEvery) {
      save_progress();
      saved = std::chrono::steady_clock::now();
    }
  }
  for (std::thread& worker : workers) worker.join();
  progress.end();

  std::vector<collection::Entry> entries;
  std::set<std::string> keys;
  for (Job& job : jobs) {
    if (job.entry.shown) keys.insert(job.entry.key);
    entries.push_back(std::move(job.entry));
  }
  const bool live = !viewer_from.empty();
  if (live) {
    own_folder(out / collection::kViewerFolder);
    for (const char* name : collection::kViewerFiles) {
      copy_in(viewer_from / name, out / collection::kViewerFolder / name);
    }
  }
  for (const char* name : collection::kPageFiles) copy_in(page_from / name, out / name);
  write_out(out / collection::kPageName,
            collection::page_html(dir.filename().string(), entries, live));
  write_out(out / collection::kRecordName, collection::write_record(entries));
  // The thumbnails and object images of models no longer shown (removed, changed) go.
  for (const fs::directory_entry& file : fs::directory_iterator(out / collection::kModelsFolder)) {
    const std::string name = file.path().filename().string();
    const std::string stem = file.path().stem().string();
    const std::string suffix = file.path().extension().string();
    if ((suffix == ".png" || suffix == ".js") && stem.size() == 32 && !keys.contains(stem) &&
        std::all_of(stem.begin(), stem.end(),
                    [](char c) { return std::isxdigit(c) && !std::isupper(c); })) {
      fs::remove(file.path(), error);
    }
  }
  const std::size_t refused_now = refused.load();
  std::printf("%s: %s: %s shown, %s refused (%s prepared now, %s kept from the last run)\n",
              kxl::program_name("gallery").c_str(),
              kxl::printable((out / collection::kPageName).string()).c_str(),
              kxl::grouped(jobs.size() - refused_now).c_str(), kxl::grouped(refused_now).c_str(),
              kxl::grouped(made.load()).c_str(), kxl::grouped(jobs.size() - made.load()).c_str());
  if (!live) {
    std::fprintf(stderr,
                 "%s: the viewer element's files were not found, so the tiles do not turn: "
                 "build them with ./web.sh --build-only and name them with --viewer-files\n",
                 kxl::program_name("gallery").c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  kxl::set_program_name(argv[0]);
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  if (kxl::asks_for_help(arguments)) {
    std::fputs(usage().c_str(), stdout);
    return 0;
  }
  if (arguments.size() == 2 && arguments[0] == kMakeOne) {
    try {
      return make_one(std::string(arguments[1]));
    } catch (const kxl::ToolError& error) {
      std::fprintf(stderr, "%s: %s\n", kxl::program_name("gallery").c_str(), error.what());
      return error.exit_code();
    }
  }
  std::string viewer;
  std::vector<std::string_view> folders;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--viewer-files" && i + 1 < arguments.size() && !arguments[i + 1].empty()) {
      viewer = arguments[++i];
    } else if (arguments[i].starts_with("-")) {
      std::fputs(usage().c_str(), stderr);
      return 2;
    } else {
      folders.push_back(arguments[i]);
    }
  }
  if (folders.size() != 2) {
    std::fputs(usage().c_str(), stderr);
    return 2;
  }
  try {
    return run(fs::path(folders[0]), fs::path(folders[1]), viewer);
  } catch (const kxl::ToolError& error) {
    std::fprintf(stderr, "%s: %s\n", kxl::program_name("gallery").c_str(), error.what());
    return error.exit_code();
  } catch (const fs::filesystem_error& error) {
    std::fprintf(stderr, "%s: %s\n", kxl::program_name("gallery").c_str(), error.what());
    return 1;
  }
}
