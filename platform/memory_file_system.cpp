// The in-memory file system.
#include "platform/memory_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>

namespace kxl {

// Keeps file contents in one map by name and open handles in another, each handle holding a path,
// a position and a write flag. Reads and writes go from handle to path to bytes, so contents are
// looked up by name on every call. Operations return 0 or an errno code and consult injected(),
// where a failure queued here can replace the result; the place of that call decides what has
// already changed when it fires.
void MemoryFileSystem::fail(Operation operation, int error, int nth_call) {
  failures_.push_back({operation, error, nth_call});
}

// Counts run per operation from construction, not from the fail() call, and include calls that go
// on to fail for another reason. After two writes, a failure queued for the third hits the next
// one, once. If two entries name the same call, the first queued wins.
int MemoryFileSystem::injected(Operation operation) {
  const int call = ++calls_[operation];
  for (const Failure& f : failures_) {
    if (f.operation == operation && f.nth_call == call) return f.error;
  }
  return 0;
}

bool MemoryFileSystem::is_directory(std::string_view path) const {
  return std::find(directories.begin(), directories.end(), path) != directories.end();
}

int MemoryFileSystem::open_read(std::string_view path, FileHandle& handle) {
  if (const int error = injected(Operation::open_read)) return error;
  if (is_directory(path)) return EISDIR;
  if (files.find(path) == files.end()) return ENOENT;
  handle = next_handle_++;
  open_[handle] = {std::string(path), 0, false};
  return 0;
}

int MemoryFileSystem::create(std::string_view path, FileHandle& handle) {
  if (const int error = injected(Operation::create)) return error;
  if (is_directory(path)) return EISDIR;
  // Indexing creates a missing file and clear() empties an existing one, so both cases end at zero
  // bytes.
  files[std::string(path)].clear();
  handle = next_handle_++;
  open_[handle] = {std::string(path), 0, true};
  return 0;
}

int MemoryFileSystem::create_temporary(std::string_view target, std::string& temporary,
                                       FileHandle& handle) {
  // The name is settled before the injected failure is checked, so a failing call still sets
  // temporary and uses up its number. The suffix buffer fits ".tmp.", ten digits and the
  // terminator.
  do {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".tmp.%06u", ++temporaries_);
    temporary = std::string(target) + suffix;
  } while (files.contains(temporary) || is_directory(temporary));
  if (const int error = injected(Operation::create_temporary)) return error;
  files[temporary].clear();
  handle = next_handle_++;
  open_[handle] = {temporary, 0, true};
  return 0;
}

bool MemoryFileSystem::holds_temporary_of(std::string_view target) const {
  const std::string start = std::string(target) + ".tmp.";
  // Keys are sorted, so if any name begins with start, the first key not below it does; one lookup
  // is enough.
  const auto it = files.lower_bound(start);
  return it != files.end() && it->first.starts_with(start);
}

int MemoryFileSystem::size(FileHandle handle, std::uint64_t& bytes) {
  if (const int error = injected(Operation::size)) return error;
  const auto it = open_.find(handle);
  if (it == open_.end()) return EBADF;
  bytes = files[it->second.path].size();
  return 0;
}

int MemoryFileSystem::read(FileHandle handle, std::span<std::uint8_t> buffer,
                           std::size_t& delivered) {
  delivered = 0;
  if (const int error = injected(Operation::read)) return error;
  const auto it = open_.find(handle);
  if (it == open_.end() || it->second.writable) return EBADF;
  const std::vector<std::uint8_t>& data = files[it->second.path];
  // Clamping keeps the subtraction below from wrapping after a seek past the end. With 10 bytes
  // and position 8, a 4-byte buffer gets 2; at position 15 it gets 0 and the handle settles at 10.
  // End of file is therefore a return of 0 with nothing delivered.
  const std::uint64_t position = std::min<std::uint64_t>(it->second.position, data.size());
  delivered =
      static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), data.size() - position));
  std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(position), delivered, buffer.begin());
  it->second.position = position + delivered;
  read_sizes.push_back(delivered);
  return 0;
}

int MemoryFileSystem::write(FileHandle handle, std::span<const std::uint8_t> bytes,
                            std::size_t& stored) {
  stored = 0;
  if (const int error = injected(Operation::write)) return error;
  const auto it = open_.find(handle);
  if (it == open_.end() || !it->second.writable) return EBADF;
  std::vector<std::uint8_t>& data = files[it->second.path];
  // A write cut short by write_limit still returns 0, so the caller has to compare stored with
  // what it asked for.
  stored = std::min(bytes.size(), write_limit);
  const std::uint64_t position = it->second.position;
  // Writing past the end fills the gap with zeros: 4 bytes held, position 6 and 3 stored give 9
  // bytes, with bytes 4 and 5 zero.
  if (position + stored > data.size()) data.resize(static_cast<std::size_t>(position + stored));
  std::copy_n(bytes.begin(), stored, data.begin() + static_cast<std::ptrdiff_t>(position));
  it->second.position += stored;
  return 0;
}

int MemoryFileSystem::seek(FileHandle handle, std::uint64_t position) {
  if (const int error = injected(Operation::seek)) return error;
  const auto it = open_.find(handle);
  if (it == open_.end()) return EBADF;
  it->second.position = position;
  return 0;
}

int MemoryFileSystem::close(FileHandle handle) {
  const auto it = open_.find(handle);
  if (it == open_.end()) return EBADF;
  // The handle is released before the injected failure is consulted, so a close that reports an
  // error still lowers open_count().
  open_.erase(it);
  return injected(Operation::close);
}

int MemoryFileSystem::rename(std::string_view from, std::string_view to) {
  if (const int error = injected(Operation::rename)) return error;
  const auto it = files.find(from);
  if (it == files.end()) return ENOENT;
  // The content is taken out before the erase destroys its entry. Whatever the target name held is
  // replaced.
  std::vector<std::uint8_t> content = std::move(it->second);
  files.erase(it);
  files[std::string(to)] = std::move(content);
  return 0;
}

int MemoryFileSystem::inspect(std::string_view path, FileFacts& facts) {
  facts = {};
  if (const int error = injected(Operation::inspect)) return error;
  const bool directory = is_directory(path);
  // An unknown name is not an error: the call returns 0 and leaves facts at its defaults.
  if (!directory && !files.contains(path)) return 0;
  facts.kind = directory ? FileKind::directory : FileKind::regular;
  facts.name_kind = facts.kind;
  facts.inode = std::hash<std::string_view>{}(path);
  return 0;
}

int MemoryFileSystem::remove(std::string_view path) {
  if (const int error = injected(Operation::remove)) return error;
  const auto it = files.find(path);
  if (it == files.end()) return ENOENT;
  files.erase(it);
  return 0;
}

}  // namespace kxl
