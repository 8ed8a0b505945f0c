// What a child process sends back through run_in_child, as bytes: numbers, texts and lists, each
// list and text after its count, in host layout (the same program reads them back). The reader
// checks every count against the bytes left before it allocates or copies anything.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "common/tool_error.h"

namespace kxl {

template <typename T>
void append(std::vector<std::uint8_t>& out, const T& value) {
  const std::size_t at = out.size();
  out.resize(at + sizeof value);
  std::memcpy(out.data() + at, &value, sizeof value);
}

// A text: its length, then its bytes.
inline void append_text(std::vector<std::uint8_t>& out, const std::string& text) {
  append(out, text.size());
  out.insert(out.end(), text.begin(), text.end());
}

// A list: its count, then its items' bytes in one copy (the items are plain arrays of numbers).
template <typename T>
void append_list(std::vector<std::uint8_t>& out, const std::vector<T>& list) {
  append(out, list.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(list.data());
  out.insert(out.end(), bytes, bytes + list.size() * sizeof(T));
}

// Reads an answer from `at` on; `whose` names it in the failure ("the importer's answer").
class AnswerReader {
 public:
  AnswerReader(std::span<const std::uint8_t> in, std::size_t at, const char* whose)
      : in_(in), at_(at), whose_(whose) {}

  template <typename T>
  T take() {
    T value{};
    need(1, sizeof value);
    std::memcpy(&value, in_.data() + at_, sizeof value);
    at_ += sizeof value;
    return value;
  }

  std::string take_text() {
    const auto size = take<std::size_t>();
    need(size, 1);
    std::string text(reinterpret_cast<const char*>(in_.data()) + at_, size);
    at_ += size;
    return text;
  }

  template <typename T>
  void take_list(std::vector<T>& list) {
    const auto count = take<std::size_t>();
    need(count, sizeof(T));
    list.resize(count);
    if (count != 0) std::memcpy(list.data(), in_.data() + at_, count * sizeof(T));
    at_ += count * sizeof(T);
  }

  // Throws unless `count` items of `size` bytes are left.
  void need(std::size_t count, std::size_t size) const {
    if ((in_.size() - at_) / size < count) throw ToolError(std::string(whose_) + " is cut short");
  }

 private:
  std::span<const std::uint8_t> in_;
  std::size_t at_;
  const char* whose_;
};

}  // namespace kxl
