#include "icon_design.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace mirvel::icon_tools {
namespace {

// The design: a rounded-square badge with a diagonal indigo-to-violet
// gradient; on it a white "M" drawn as one thick stroke with round ends, and
// a coral dot resting in the M's middle valley, like a person between two
// others, the meeting the product is about.
struct Colour {
  double r, g, b;
};
constexpr Colour kBadgeTopLeft = {0x5A, 0x6E, 0xFF};
constexpr Colour kBadgeBottomRight = {0x43, 0x27, 0xD2};
constexpr Colour kLetter = {0xFF, 0xFF, 0xFF};
constexpr Colour kDot = {0xFF, 0x7A, 0x5C};

// Proportions of the icon side.
constexpr double kCornerRadius = 0.225;  // of the badge side
constexpr double kStrokeWidth = 0.115;
constexpr double kLegX = 0.28;           // left leg; the right one mirrors it
constexpr double kLegTop = 0.33;
constexpr double kLegBottom = 0.71;
constexpr double kValleyY = 0.62;
constexpr double kDotY = 0.305;
constexpr double kDotRadius = 0.076;

constexpr int kSamples = 4;  // per pixel and axis

struct Point {
  double x, y;
};

struct Geometry {
  double size;
  double margin;
  double corner;
  double half_stroke;
  std::array<Point, 5> letter;  // bottom-left, top-left, valley, top-right, bottom-right
  Point dot;
  double dot_radius;
};

// Puts a stroke centre where both stroke edges fall on pixel boundaries,
// which keeps the small sizes crisp.
double snap(double value, double stroke) {
  const double offset = std::fmod(stroke, 2.0) == 0.0 ? 0.0 : 0.5;
  return std::round(value - offset) + offset;
}

Geometry layout(std::uint32_t size) {
  Geometry g{};
  g.size = size;
  g.margin = std::floor(size / 32.0);
  g.corner = kCornerRadius * (size - 2 * g.margin);
  const double stroke = std::max(2.0, std::round(kStrokeWidth * size));
  g.half_stroke = stroke / 2;
  const double left = snap(kLegX * size, stroke);
  const double right = size - left;
  const double top = snap(kLegTop * size, stroke);
  const double bottom = snap(kLegBottom * size, stroke);
  const double middle = size / 2.0;
  g.letter = {Point{left, bottom}, Point{left, top}, Point{middle, kValleyY * size}, Point{right, top},
              Point{right, bottom}};
  g.dot = {middle, kDotY * size};
  g.dot_radius = kDotRadius * size;
  return g;
}

double rounded_square_distance(const Geometry& g, Point p) {
  const double centre = g.size / 2;
  const double inner = centre - g.margin - g.corner;
  const double qx = std::abs(p.x - centre) - inner;
  const double qy = std::abs(p.y - centre) - inner;
  const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
  return outside + std::min(std::max(qx, qy), 0.0) - g.corner;
}

double segment_distance(Point p, Point a, Point b) {
  const double abx = b.x - a.x;
  const double aby = b.y - a.y;
  const double t = std::clamp(((p.x - a.x) * abx + (p.y - a.y) * aby) / (abx * abx + aby * aby), 0.0, 1.0);
  return std::hypot(p.x - a.x - t * abx, p.y - a.y - t * aby);
}

double letter_distance(const Geometry& g, Point p) {
  double nearest = segment_distance(p, g.letter[0], g.letter[1]);
  for (std::size_t i = 1; i + 1 < g.letter.size(); ++i) {
    nearest = std::min(nearest, segment_distance(p, g.letter[i], g.letter[i + 1]));
  }
  return nearest - g.half_stroke;
}

// Coverage of a sample from a signed distance in pixels, smoothed over one sample width.
double coverage(double distance) { return std::clamp(0.5 - distance * kSamples, 0.0, 1.0); }

struct Premultiplied {
  double r = 0, g = 0, b = 0, a = 0;
  void over(Colour c, double alpha) {
    r = c.r * alpha + r * (1 - alpha);
    g = c.g * alpha + g * (1 - alpha);
    b = c.b * alpha + b * (1 - alpha);
    a = alpha + a * (1 - alpha);
  }
};

Colour badge_colour(const Geometry& g, Point p) {
  const double span = 2 * (g.size - 2 * g.margin);
  const double t = std::clamp((p.x + p.y - 2 * g.margin) / span, 0.0, 1.0);
  return {kBadgeTopLeft.r + (kBadgeBottomRight.r - kBadgeTopLeft.r) * t,
          kBadgeTopLeft.g + (kBadgeBottomRight.g - kBadgeTopLeft.g) * t,
          kBadgeTopLeft.b + (kBadgeBottomRight.b - kBadgeTopLeft.b) * t};
}

Premultiplied shade(const Geometry& g, Point p) {
  Premultiplied out;
  const double badge = coverage(rounded_square_distance(g, p));
  if (badge == 0) return out;
  out.over(badge_colour(g, p), badge);
  out.over(kLetter, badge * coverage(letter_distance(g, p)));
  const double dot_distance = std::hypot(p.x - g.dot.x, p.y - g.dot.y) - g.dot_radius;
  out.over(kDot, badge * coverage(dot_distance));
  return out;
}

std::uint8_t to_byte(double value) { return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

}  // namespace

Raster draw_icon(std::uint32_t size) {
  const Geometry g = layout(size);
  Raster raster{size, size, std::vector<std::uint8_t>(std::size_t{size} * size * 4, 0)};
  for (std::uint32_t y = 0; y < size; ++y) {
    for (std::uint32_t x = 0; x < size; ++x) {
      Premultiplied sum;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const Point p{x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples};
          const Premultiplied s = shade(g, p);
          sum.r += s.r;
          sum.g += s.g;
          sum.b += s.b;
          sum.a += s.a;
        }
      }
      const std::uint8_t alpha = to_byte(sum.a * 255 / (kSamples * kSamples));
      if (alpha == 0) continue;  // fully transparent pixels stay all zero
      std::uint8_t* pixel = &raster.rgba[(std::size_t{y} * size + x) * 4];
      pixel[0] = to_byte(sum.r / sum.a);
      pixel[1] = to_byte(sum.g / sum.a);
      pixel[2] = to_byte(sum.b / sum.a);
      pixel[3] = alpha;
    }
  }
  return raster;
}

}  // namespace mirvel::icon_tools
