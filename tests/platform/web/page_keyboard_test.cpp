// The page's keyboard: the native reading of the last key event, and an Esc press that came and
// went between two reads kept for the next one.
#include "platform/web/page_keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kxl {
namespace {

// Events between reads: 'E' Esc down, 'e' Esc up, 'K' another key down, 'k' its up, '|' a read.
std::string reads_of(const std::string& events) {
  PageKeyboard keyboard;
  std::string reads;
  for (const char c : events) {
    if (c == '|') {
      reads += keyboard.poll_escape() ? '1' : '0';
    } else {
      keyboard.key_event(c == 'E' || c == 'e', c == 'E' || c == 'K');
    }
  }
  return reads;
}

TEST(PageKeyboard, KeepsAQuickEscPressForOneReadAndFollowsTheKeysOtherwise) {
  struct Case {
    const char* events;
    const char* reads;
  };
  const std::vector<Case> cases = {
      {"||", "00"},         // no key
      {"E|||", "111"},      // held: every read sees it
      {"E|e||", "100"},     // released after a read: gone
      {"Ee|||", "100"},     // pressed and released between reads: seen once
      {"EeK|k|", "10"},     // another key after the press: the press still counts once
      {"K|Ee|Ee|", "011"},  // each quick press seen
      {"E|K|", "10"},       // another key down ends a held Esc, as natively
  };
  for (const Case& c : cases) EXPECT_EQ(reads_of(c.events), c.reads) << c.events;
}

}  // namespace
}  // namespace kxl
