/*
 * Turns path text into absolute drawing segments in a single pass. parseSvgPath pulls letters,
 * numbers and flags from a Scanner and keeps the current point, the subpath start and the last
 * control point, which later commands build on. Quadratic curves become cubics in place; arcs go
 * through appendArc, which is given the current point and so runs before that point moves.
 * firstPathData finds the text to parse in an SVG document by plain string search.
 */
#include "ui/svg_path.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <string>

namespace vd::ui {

namespace {

// A cursor over text it does not own, so that text must outlive it. A read that finds no match
// returns nullopt and leaves the token in place for another kind of read.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  void skipSeparators() {
    while (i_ < s_.size() && (std::isspace(static_cast<unsigned char>(s_[i_])) || s_[i_] == ',')) ++i_;
  }
  bool atEnd() {
    skipSeparators();
    return i_ >= s_.size();
  }
  bool nextIsNumber() {
    skipSeparators();
    if (i_ >= s_.size()) return false;
    char c = s_[i_];
    return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.';
  }
  std::optional<char> command() {
    skipSeparators();
    if (i_ >= s_.size() || !std::isalpha(static_cast<unsigned char>(s_[i_]))) return std::nullopt;
    return s_[i_++];
  }
  // SVG numbers may run together: "1.5.5" is 1.5 then .5, "1-2" is 1 then -2.
  std::optional<double> number() {
    skipSeparators();
    std::size_t start = i_;
    if (i_ < s_.size() && (s_[i_] == '-' || s_[i_] == '+')) ++i_;
    bool digits = false;
    while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_, digits = true;
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_, digits = true;
    }
    if (!digits) {
      i_ = start;
      return std::nullopt;
    }
    // An exponent counts only when a digit follows: "2e3" is 2000, but "2em" yields 2 and leaves
    // "em" unread.
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      std::size_t save = i_++;
      if (i_ < s_.size() && (s_[i_] == '-' || s_[i_] == '+')) ++i_;
      if (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) {
        while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
      } else {
        i_ = save;
      }
    }
    std::string text(s_.substr(start, i_ - start));
    return std::strtod(text.c_str(), nullptr);
  }
  // Arc flags are single characters and may be written without separators ("a1 1 0 00 1 1").
  std::optional<bool> flag() {
    skipSeparators();
    if (i_ < s_.size() && (s_[i_] == '0' || s_[i_] == '1')) return s_[i_++] == '1';
    return std::nullopt;
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

// Endpoint arc (SVG implementation notes, F.6.5) to cubic segments of at most 90 degrees.
void appendArc(std::vector<PathOp>& out, double x0, double y0, double rx, double ry, double angleDeg, bool largeArc,
               bool sweep, double x, double y) {
  if (x0 == x && y0 == y) return;
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  if (rx == 0 || ry == 0) {
    out.push_back({PathOp::Line, 0, 0, 0, 0, x, y});
    return;
  }
  const double phi = angleDeg * std::numbers::pi / 180.0;
  const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
  const double dx = (x0 - x) / 2, dy = (y0 - y) / 2;
  const double x1p = cosPhi * dx + sinPhi * dy;
  const double y1p = -sinPhi * dx + cosPhi * dy;
  // Above 1, the radii are too short to span both endpoints, so both grow by the same factor until
  // they just do. From (0,0) to (4,0) with radii 1, lambda is 4, the radii become 2 and the centre
  // falls at (2,0).
  const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
  if (lambda > 1) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
  const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
  // Rounding can push num slightly below zero once the radii have grown, and sqrt would then give
  // NaN.
  double coef = den == 0 ? 0 : std::sqrt(std::fmax(0.0, num / den));
  // Two ellipses usually pass through both endpoints; the sign picks the centre that fits the two
  // flags.
  if (largeArc == sweep) coef = -coef;
  const double cxp = coef * rx * y1p / ry;
  const double cyp = -coef * ry * x1p / rx;
  const double cx = cosPhi * cxp - sinPhi * cyp + (x0 + x) / 2;
  const double cy = sinPhi * cxp + cosPhi * cyp + (y0 + y) / 2;

  auto angle = [](double ux, double uy, double vx, double vy) {
    double a = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    return a;
  };
  const double theta1 = angle(1, 0, (x1p - cxp) / rx, (y1p - cyp) / ry);
  double delta = angle((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry);
  // atan2 gives the shorter way round, so a full turn is added or taken off when that runs against
  // the sweep flag: -90 degrees with sweep set becomes 270.
  if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
  if (sweep && delta < 0) delta += 2 * std::numbers::pi;

  // The small allowance keeps a quarter turn that rounding left just above 1 from being split in
  // two.
  const int segments = static_cast<int>(std::ceil(std::fabs(delta) / (std::numbers::pi / 2) - 1e-9));
  const double step = delta / segments;
  // Control point distance on the unit circle, about 0.5523 for a quarter turn; its sign follows
  // step, so both directions share the formulas below.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  auto point = [&](double ex, double ey) {
    return std::pair{cosPhi * rx * ex - sinPhi * ry * ey + cx, sinPhi * rx * ex + cosPhi * ry * ey + cy};
  };
  double t = theta1;
  for (int s = 0; s < segments; ++s) {
    const double c1 = std::cos(t), s1 = std::sin(t);
    const double c2 = std::cos(t + step), s2 = std::sin(t + step);
    auto [ax, ay] = point(c1 - k * s1, s1 + k * c1);
    auto [bx, by] = point(c2 + k * s2, s2 - k * c2);
    auto [ex, ey] = point(c2, s2);
    // The last segment ends on the exact endpoint given, so rounding leaves no gap before the next
    // command.
    if (s == segments - 1) ex = x, ey = y;
    out.push_back({PathOp::Cubic, ax, ay, bx, by, ex, ey});
    t += step;
  }
}

}  // namespace

std::vector<PathOp> parseSvgPath(std::string_view d) {
  std::vector<PathOp> out;
  Scanner in(d);
  double cx = 0, cy = 0;          // current point
  double sx = 0, sy = 0;          // start of the current subpath
  double lcx = 0, lcy = 0;        // last control point, for S and T
  char last = 0;
  char cmd = 0;
  while (!in.atEnd()) {
    // A letter may be left out when more numbers follow: "L1 2 3 4" draws two lines with one L.
    if (auto c = in.command()) {
      cmd = *c;
    } else if (cmd == 0 || !in.nextIsNumber()) {
      break;
    } else if (cmd == 'M') {
      cmd = 'L';  // coordinates after a move are implicit lines
    } else if (cmd == 'm') {
      cmd = 'l';
    }
    const bool rel = std::islower(static_cast<unsigned char>(cmd));
    // Taken once per command, so every point of a relative curve is measured from where the curve
    // starts.
    const double ox = rel ? cx : 0, oy = rel ? cy : 0;
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(cmd)));
    auto num = [&] { return in.number(); };
    bool ok = true;
    switch (upper) {
      case 'Z':
        out.push_back({PathOp::Close});
        cx = sx, cy = sy;
        break;
      case 'M': {
        auto x = num(), y = num();
        // This break leaves only the switch; ok carries the failure to the check that ends the
        // loop.
        if (!x || !y) { ok = false; break; }
        cx = ox + *x, cy = oy + *y;
        sx = cx, sy = cy;
        out.push_back({PathOp::Move, 0, 0, 0, 0, cx, cy});
        break;
      }
      case 'L': {
        auto x = num(), y = num();
        if (!x || !y) { ok = false; break; }
        cx = ox + *x, cy = oy + *y;
        out.push_back({PathOp::Line, 0, 0, 0, 0, cx, cy});
        break;
      }
      case 'H': {
        auto x = num();
        if (!x) { ok = false; break; }
        cx = ox + *x;
        out.push_back({PathOp::Line, 0, 0, 0, 0, cx, cy});
        break;
      }
      case 'V': {
        auto y = num();
        if (!y) { ok = false; break; }
        cy = oy + *y;
        out.push_back({PathOp::Line, 0, 0, 0, 0, cx, cy});
        break;
      }
      case 'C': case 'S': {
        double x1, y1;
        if (upper == 'S') {
          // The first control point mirrors the previous one about the current point: at (10,0)
          // with (8,3) before, it is (12,-3). After any other command it is the current point
          // itself.
          const bool follows = last == 'C' || last == 'S';
          x1 = follows ? 2 * cx - lcx : cx;
          y1 = follows ? 2 * cy - lcy : cy;
        } else {
          auto a = num(), b = num();
          if (!a || !b) { ok = false; break; }
          x1 = ox + *a, y1 = oy + *b;
        }
        auto x2 = num(), y2 = num(), x = num(), y = num();
        if (!x2 || !y2 || !x || !y) { ok = false; break; }
        out.push_back({PathOp::Cubic, x1, y1, ox + *x2, oy + *y2, ox + *x, oy + *y});
        lcx = ox + *x2, lcy = oy + *y2;
        cx = ox + *x, cy = oy + *y;
        break;
      }
      case 'Q': case 'T': {
        double qx, qy;
        if (upper == 'T') {
          const bool follows = last == 'Q' || last == 'T';
          qx = follows ? 2 * cx - lcx : cx;
          qy = follows ? 2 * cy - lcy : cy;
        } else {
          auto a = num(), b = num();
          if (!a || !b) { ok = false; break; }
          qx = ox + *a, qy = oy + *b;
        }
        auto x = num(), y = num();
        if (!x || !y) { ok = false; break; }
        const double ex = ox + *x, ey = oy + *y;
        // Each cubic control point lies two thirds of the way from its end to the quadratic one:
        // from (0,0) to (6,0) with (3,3), they are (2,2) and (4,2).
        out.push_back({PathOp::Cubic, cx + 2.0 / 3 * (qx - cx), cy + 2.0 / 3 * (qy - cy), ex + 2.0 / 3 * (qx - ex),
                       ey + 2.0 / 3 * (qy - ey), ex, ey});
        // The quadratic's own control point is kept, not a cubic one, since a following T mirrors
        // it.
        lcx = qx, lcy = qy;
        cx = ex, cy = ey;
        break;
      }
      case 'A': {
        auto rx = num(), ry = num(), rot = num();
        auto large = in.flag(), sweep = in.flag();
        auto x = num(), y = num();
        if (!rx || !ry || !rot || !large || !sweep || !x || !y) { ok = false; break; }
        appendArc(out, cx, cy, *rx, *ry, *rot, *large, *sweep, ox + *x, oy + *y);
        cx = ox + *x, cy = oy + *y;
        break;
      }
      default:
        ok = false;
    }
    if (!ok) break;
    last = upper;
  }
  return out;
}

// The result is a view into svg, valid only as long as that text is.
std::string_view firstPathData(std::string_view svg) {
  auto path = svg.find("<path");
  if (path == std::string_view::npos) return {};
  // The leading space keeps an attribute such as id from matching.
  auto attr = svg.find(" d=\"", path);
  if (attr == std::string_view::npos) return {};
  attr += 4;
  auto end = svg.find('"', attr);
  if (end == std::string_view::npos) return {};
  return svg.substr(attr, end - attr);
}

}  // namespace vd::ui
