// The settings the user reads of in the man page and docs/viewer.md are the table's: each
// `NAME=SYNTAX` as `viewer --help` prints it from the table, in its order, none missing and
// none the table lacks.
#include "platform/host/viewer_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kxl {
namespace {

namespace fs = std::filesystem;
using Forms = std::vector<std::string>;

std::vector<std::string> lines_of(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string without(std::string text, std::string_view gone) {
  for (std::size_t at; (at = text.find(gone)) != std::string::npos;) {
    text.erase(at, gone.size());
  }
  return text;
}

// The man page's ENVIRONMENT entries: the line after each .TP, its macro dropped and the
// spaces between the bold and italic words closed (".BR VIEWER_PACE = 0 | 1").
Forms man_page_forms(const std::vector<std::string>& lines) {
  Forms forms;
  bool inside = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].starts_with(".SH")) inside = lines[i] == ".SH ENVIRONMENT";
    if (!inside || lines[i] != ".TP" || i + 1 == lines.size()) continue;
    const std::string& entry = lines[i + 1];
    const std::string form = without(entry.substr(entry.find(' ') + 1), " ");
    if (form.starts_with("VIEWER_")) forms.push_back(form);
  }
  return forms;
}

// The first column of docs/viewer.md's table of settings ("| `VIEWER_PACE=0\|1` | ...").
Forms docs_forms(const std::vector<std::string>& lines) {
  Forms forms;
  bool inside = false;
  for (const std::string& line : lines) {
    if (line.starts_with("## ")) inside = line == "## The platform and its settings";
    if (!inside || !line.starts_with("| `VIEWER_")) continue;
    forms.push_back(without(line.substr(3, line.find('`', 3) - 3), "\\"));
  }
  return forms;
}

// What `shown` has that `table` lacks and the other way round, or that the order differs;
// empty when they agree.
std::string differences(const Forms& shown, const Forms& table) {
  std::string said;
  for (const std::string& form : table) {
    if (std::find(shown.begin(), shown.end(), form) == shown.end()) said += " missing " + form;
  }
  for (const std::string& form : shown) {
    if (std::count(shown.begin(), shown.end(), form) > 1) said += " twice " + form;
    if (std::find(table.begin(), table.end(), form) == table.end())
      said += " not in the table " + form;
  }
  if (said.empty() && shown != table) said = " in another order than --help's";
  return said;
}

TEST(ViewerSettingsTable, ManPageAndDocsShowEverySettingAndNoOther) {
  Forms table;
  for (const ViewerSetting& row : viewer_settings()) {
    table.push_back(std::string(row.name) + "=" + row.syntax);
  }
  ASSERT_FALSE(table.empty());
  struct Page {
    const char* path;
    Forms (*forms)(const std::vector<std::string>& lines);
  };
  for (const Page& page : {Page{"install/man/korvander-viewer.1", man_page_forms},
                           Page{"docs/viewer.md", docs_forms}}) {
    SCOPED_TRACE(page.path);
    const std::vector<std::string> lines = lines_of(fs::path(KXL_SOURCE_DIR) / page.path);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(differences(page.forms(lines), table), "");
  }
}

}  // namespace
}  // namespace kxl
