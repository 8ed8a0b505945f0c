// The plain OBJ reader: lines shared out over the cores, numbers by assimp's own conversion.
#include "tools/mesh_import/plain_obj.h"

#include <assimp/fast_atof.h>

#include <cmath>
#include <exception>

#include "tools/mesh_import/shares.h"

namespace kxl {

namespace {

// What assimp's conversion would throw; every word is checked before it gets there.
struct NotANumber : std::exception {
  template <typename... Words>
  explicit NotANumber(Words&&...) {}
};

// The longest word read here: assimp's reader copies a word into a buffer before converting it,
// and a long one would be cut there.
constexpr std::size_t kLongestWord = 64;

struct Share {
  std::vector<std::array<float, 3>> positions;
  std::vector<std::array<std::uint32_t, 3>> triangles;  // counted from 1, as in the file
  bool plain = true;
};

// The word at `at` up to the next space or the line's end, or an empty one.
std::string_view word(std::string_view line, std::size_t& at) {
  const std::size_t end = std::min(line.find(' ', at), line.size());
  const std::string_view found = line.substr(at, end - at);
  at = end == line.size() ? end : end + 1;
  return found;
}

// A number as assimp's reader converts it, in its float arithmetic; false for a word it would
// read otherwise than whole (a decimal comma, "nan", "1.", text after the digits) or not finite.
bool number(std::string_view text, float& value) {
  if (text.empty() || text.size() > kLongestWord) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) {
      return false;
    }
  }
  // assimp's reader counts a word as a number by its first character, and converts it whole
  // only from a digit or a point after the sign.
  if (!((text[0] >= '0' && text[0] <= '9') || text[0] == '-' || text[0] == '+')) return false;
  const char first =
      text[0] == '-' || text[0] == '+' ? (text.size() > 1 ? text[1] : '\0') : text[0];
  if (!((first >= '0' && first <= '9') || first == '.')) return false;
  char copied[kLongestWord + 1];
  text.copy(copied, text.size());
  copied[text.size()] = '\0';
  const char* end = Assimp::fast_atoreal_move<float, NotANumber>(copied, value);
  return end == copied + text.size() && std::isfinite(value);
}

// An index as assimp's reader takes it (atoi), positive and of at most nine digits.
bool index(std::string_view text, std::uint32_t& value) {
  if (text.empty() || text.size() > 9 || text[0] < '1' || text[0] > '9') return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return true;
}

bool read_line(std::string_view line, Share& share) {
  if (line.empty()) return true;
  if (line[0] == '#') {
    // assimp's reader joins a line ended by a backslash to the next, comments too.
    return line.find_first_of(std::string_view("\\\r\0", 3)) == std::string_view::npos;
  }
  if (line.size() < 2 || line[1] != ' ' || (line[0] != 'v' && line[0] != 'f')) return false;
  std::size_t at = 2;
  const std::array words{word(line, at), word(line, at), word(line, at)};
  if (at != line.size() || line.back() == ' ') return false;
  if (line[0] == 'v') {
    std::array<float, 3> position{};
    for (std::size_t k = 0; k < 3; ++k) {
      if (!number(words[k], position[k])) return false;
    }
    share.positions.push_back(position);
  } else {
    std::array<std::uint32_t, 3> triangle{};
    for (std::size_t k = 0; k < 3; ++k) {
      if (!index(words[k], triangle[k])) return false;
    }
    share.triangles.push_back(triangle);
  }
  return true;
}

}  // namespace

std::optional<PlainObj> read_plain_obj(std::string_view text) {
  // assimp's reader refuses a file this short; it is not plain either.
  if (text.size() < 16) return std::nullopt;
  // Each share reads the lines that start in its bytes; a line is some 16 bytes or more.
  const std::size_t threads = threads_for(text.size() / 16);
  std::vector<Share> shares(threads);
  share_out(text.size(), threads, [&](std::size_t s, std::size_t from, std::size_t to) {
    Share& share = shares[s];
    std::size_t at = from;
    if (from != 0) {
      const std::size_t end = text.find('\n', from - 1);
      at = end == std::string_view::npos ? text.size() : end + 1;
    }
    while (at < to && share.plain) {
      const std::size_t end = std::min(text.find('\n', at), text.size());
      share.plain = read_line(text.substr(at, end - at), share);
      at = end + 1;
    }
  });
  PlainObj obj;
  std::size_t positions = 0;
  std::size_t triangles = 0;
  for (const Share& share : shares) {
    if (!share.plain) return std::nullopt;
    positions += share.positions.size();
    triangles += share.triangles.size();
  }
  // Corners are counted in 32 bits on the way.
  if (triangles == 0 || triangles > 0x7fffffff / 3) return std::nullopt;
  obj.positions.reserve(positions);
  obj.triangles.reserve(triangles);
  for (const Share& share : shares) {
    obj.positions.insert(obj.positions.end(), share.positions.begin(), share.positions.end());
    for (const auto& triangle : share.triangles) {
      for (const std::uint32_t k : triangle) {
        if (k > positions) return std::nullopt;  // assimp's reader refuses it in its words
      }
      obj.triangles.push_back({triangle[0] - 1, triangle[1] - 1, triangle[2] - 1});
    }
  }
  return obj;
}

}  // namespace kxl
