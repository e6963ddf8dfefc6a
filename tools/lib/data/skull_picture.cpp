// The default data set's third picture: a lit skull in bones that darken in turn, red eyes, a name plate and the melt's
// bands.
#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>
#include <utility>

#include "lib/data/letters.h"
#include "lib/data/masks.h"
#include "lib/data/pictures.h"
#include "lib/data/raster.h"

namespace tool {
namespace raster {
namespace {

// Picture 3: a skull. Colours 1 to 9 are its bones from the crown down to the jaw, 10 and 12
// the eyes with 11, the nose, between them, and 13 the name under it: the order in which the
// ramps darken them. 14 and 15 are highlights and teeth, grey 40 throughout.

constexpr Pt kSkullCentre = Sq(160, 104);
constexpr int kSkullRx = 100;
constexpr int kSkullRy = 130;
constexpr uint8_t kSkullLight = 14;
constexpr uint8_t kSkullGleam = 15;
constexpr uint8_t kTeeth = 15;
constexpr uint8_t kNose = 11;
constexpr uint8_t kName = 13;
constexpr uint8_t kSkullShadow = 20;  // black from the moment the act turns grey

// A zigzag of the given amplitude in sixteenths, for the seams of the skull.
int64_t Zigzag(int64_t t, int amplitude) {
  const int64_t period = 10 * kSub;
  const int64_t m = t - FloorDiv(t, period) * period;
  return (m < period / 2 ? m : period - m) * amplitude * 4 / period - amplitude;
}

bool InTooth(Pt p) {
  // Upper row of eight, lower row of seven, each tooth rounded at its free end.
  for (int i = 0; i < 8; ++i) {
    if (InRoundRect(p, Sq(129 + 8 * i, 160), Sq(135 + 8 * i, 181), 2)) return true;
  }
  for (int i = 0; i < 7; ++i) {
    if (InRoundRect(p, Sq(133 + 8 * i, 183), Sq(139 + 8 * i, 199), 2)) return true;
  }
  return false;
}

constexpr Pt kLeftEye = Sq(127, 120);
constexpr Pt kRightEye = Sq(193, 120);

// The eye sockets, tilted outward and down, flattened by the brow.
bool InSocket(Pt p) {
  return (InTurnedEllipse(p, Sq(126, 118), 27, 22, 1002, 213) ||
          InTurnedEllipse(p, Sq(194, 118), 27, 22, 1002, -213)) &&
         p.y > Sq(0, 98).y;
}

int SkullPart(Pt p) {
  if (InEllipse(p, kLeftEye, 8, 8)) return 10;
  if (InEllipse(p, kRightEye, 8, 8)) return 12;
  if (InSocket(p)) return 0;
  if (InPolygon(p, {Sq(160, 138), Sq(171, 158), Sq(168, 167), Sq(160, 162), Sq(152, 167), Sq(149, 158)})) {
    return kNose;
  }
  if (InTooth(p)) return kTeeth;
  const bool cranium = InEllipse(p, Sq(160, 84), 80, 74);
  const bool cheeks = InEllipse(p, Sq(160, 128), 80, 26);
  const bool upperJaw =
      InPolygon(p, {Sq(116, 120), Sq(204, 120), Sq(200, 168), Sq(188, 182), Sq(132, 182), Sq(120, 168)});
  const bool lowerJaw =
      InPolygon(p, {Sq(110, 148), Sq(210, 148), Sq(207, 190), Sq(188, 208), Sq(132, 208), Sq(113, 190)});
  if (lowerJaw && !upperJaw && !cheeks && !cranium) {
    if (p.x < Sq(146, 0).x) return 7;
    return p.x < Sq(174, 0).x ? 8 : 9;
  }
  if (!cranium && !cheeks && !upperJaw) return 0;
  // The crown's seam follows the curve of the skull; the one between its halves runs up from it.
  const int64_t dx = (p.x - kSkullCentre.x) / kSub;
  const int64_t crown = Sq(0, 34).y + dx * dx * kSub / 200 + Zigzag(p.x, 3 * kSub);
  const int64_t midline = kSkullCentre.x + Zigzag(p.y, 3 * kSub);
  if (p.y < crown) return p.x < midline ? 1 : 2;
  if (p.y < Sq(0, 104).y) return 3;
  if (p.x < Sq(132, 0).x) return 4;
  if (p.x >= Sq(188, 0).x) return 5;
  return 6;
}

// Where two labels meet: black seams along the skull's sutures and around every hole, tooth and
// bone edge; the bony plates of the face join without one.
bool SkullSeam(int a, int b) {
  if (a == b) return false;
  if (a > b) std::swap(a, b);
  if (a == 0 || b >= 10) return true;
  if (a <= 3 && b <= 3) return true;  // the crown's halves and the forehead
  return b >= 7 && a < 7;             // the lower jaw against the rest
}

// Vertical stripes over rows 1 to 4 and 195 to 198, mirrored about the middle. After the melt
// row 1 hangs down the whole screen: mostly black with dark grey bars, thin light grey and red
// lines, so that the greetings' white text reads on it.
void DrawBands(Pixels& px) {
  std::array<uint8_t, kW> row{};
  struct Stripe {
    int width;
    int kind;  // 0 black, 1 dark grey, 2 light grey 14, 3 red, 4 light grey 15
  };
  constexpr Stripe kMotif[] = {{6, 0}, {3, 1}, {1, 0}, {1, 2}, {1, 0}, {3, 1}, {5, 0}, {1, 3}, {5, 0}, {1, 4}, {5, 0}};
  constexpr uint8_t kReds[] = {10, 12, 13};
  int x = 0;
  for (int rep = 0; x < kW / 2; ++rep) {
    for (std::size_t k = 0; k < std::size(kMotif); ++k) {
      const Stripe& s = kMotif[k];
      // The dark bars vary from one repeat to the next, so the streaks do not look ruled.
      const int width = s.kind == 1 ? 1 + static_cast<int>((rep * 3 + k) % 5) : s.width;
      const uint8_t colour = s.kind == 0   ? 0
                             : s.kind == 1 ? static_cast<uint8_t>(1 + (rep * 2 + x) % 9)
                             : s.kind == 2 ? 14
                             : s.kind == 3 ? kReds[rep % 3]
                                           : 15;
      for (int i = 0; i < width && x < kW / 2; ++i, ++x) row[x] = colour;
    }
  }
  for (int i = 0; i < kW / 2; ++i) row[kW - 1 - i] = row[i];
  for (int y : {1, 2, 3, 4, 195, 196, 197, 198}) std::copy(row.begin(), row.end(), px.begin() + y * kW);
}

std::vector<uint8_t> Skull() {
  Pixels part(kPixels, 0);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) part[y * kW + x] = static_cast<uint8_t>(SkullPart(Sample(x, y)));
  }
  // The name plate under the jaw.
  constexpr std::string_view kPlate = "ZORBULANS";
  Mask name;
  StampText(name, kPlate, (kW - TextWidth(kPlate, 2, 1)) / 2, 176, 2, 2, 1);
  for (std::size_t i = 0; i < kPixels; ++i) {
    if (name.on[i]) part[i] = kName;
  }
  Pixels px = part;
  auto label = [&](int x, int y) { return (x < 0 || x >= kW || y < 0 || y >= kH) ? 0 : part[y * kW + x]; };
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const int l = label(x, y);
      if (l == 0) {
        // A sparse glow around each eye, red with it at the end.
        const Pt p = Sample(x, y);
        if (InSocket(p)) {
          for (const auto& [eye, colour] : {std::pair{kLeftEye, 10}, {kRightEye, 12}}) {
            if ((InEllipse(p, eye, 11, 11) && Bayer(x, y) < 6) || (InEllipse(p, eye, 15, 15) && Bayer(x, y) < 2)) {
              px[y * kW + x] = static_cast<uint8_t>(colour);
            }
          }
        }
        // A rim around the name, seen only while the background is grey.
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            if (label(x + dx, y + dy) == kName) px[y * kW + x] = kSkullShadow;
          }
        }
        continue;
      }
      const Pt p = Sample(x, y);
      uint8_t c = static_cast<uint8_t>(l);
      if (l <= 9) {
        // Light from the upper left and the front, on the skull taken as one big ellipsoid.
        const int64_t u = (p.x - kSkullCentre.x) * 1024 / (kSkullRx * kSub);
        const int64_t v = (p.y - kSkullCentre.y) * 1024 / (kSkullRy * kSub);
        const int64_t w = ISqrt(std::max<int64_t>(0, 1024 * 1024 - u * u - v * v));
        const int64_t lit = (-400 * u - 400 * v + 825 * w) / 1024;
        const int high16 = Clamp((lit - 800) * 12 / 200, 0, 12);
        const int shade16 = Clamp((620 - lit) * 16 / 360, 0, 11);
        if (lit > 1000) {
          c = kSkullGleam;
        } else if (Bayer(x, y) < high16) {
          c = kSkullLight;
        } else if (Bayer(x, y) < shade16) {
          c = kSkullShadow;
        }
      }
      if (l != kName) {
        for (const auto& [nx, ny] : {std::pair{x + 1, y}, {x, y + 1}, {x - 1, y}, {x, y - 1}}) {
          const int n = label(nx, ny);
          if (n != kName && SkullSeam(l, n)) c = kSkullShadow;
        }
      }
      px[y * kW + x] = c;
    }
  }
  DrawBands(px);
  return px;
}

}  // namespace
}  // namespace raster

std::vector<uint8_t> MakeSkullPicture() { return raster::Skull(); }

}  // namespace tool
