// The path data of the Material icons, turned into absolute move / line /
// cubic / close segments that each renderer (cairo, Direct2D) draws at any
// size and in any colour. Arcs become cubic curves here, so drawing needs
// nothing beyond lines and curves.
#pragma once

#include <string_view>
#include <vector>

namespace vd::ui {

struct PathOp {
  enum Kind { Move, Line, Cubic, Close } kind;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0, x = 0, y = 0;
};

// Parses the `d` attribute of an SVG path (commands MLHVCSQTAZ, absolute and
// relative). Stops at the first malformed command and keeps what came before,
// as SVG renderers do.
std::vector<PathOp> parseSvgPath(std::string_view d);

// The `d` attribute of the first <path> in an SVG document; empty when there is none.
std::string_view firstPathData(std::string_view svg);

}  // namespace vd::ui
