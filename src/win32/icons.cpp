#include "win32/icons.h"

#include <map>
#include <string>

namespace vd::win32 {

// Made by the build from assets/icons/*.svg: the name and the whole document.
struct IconSource {
  const char* name;
  const char* svg;
};
extern const IconSource kIconSources[];
extern const unsigned kIconSourceCount;

const std::vector<ui::PathOp>* iconPath(std::string_view name) {
  static const std::map<std::string, std::vector<ui::PathOp>, std::less<>> paths = [] {
    std::map<std::string, std::vector<ui::PathOp>, std::less<>> all;
    for (unsigned i = 0; i < kIconSourceCount; ++i) {
      all.emplace(kIconSources[i].name, ui::parseSvgPath(ui::firstPathData(kIconSources[i].svg)));
    }
    return all;
  }();
  if (name.empty()) return nullptr;
  auto it = paths.find(name);
  return it == paths.end() || it->second.empty() ? nullptr : &it->second;
}

}  // namespace vd::win32
