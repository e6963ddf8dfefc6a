// The default data set's second picture: a waving figure in fifteen parts, its outlines, a saucer and a speech bubble.
#include <string_view>

#include "lib/data/letters.h"
#include "lib/data/masks.h"
#include "lib/data/pictures.h"
#include "lib/data/raster.h"

namespace tool {
namespace raster {
namespace {

// Picture 2: a waving figure. Part k (colour k) lights at the k-th grey ramp, so the parts are
// numbered from the feet up and end with the eyes and the antennae.

int FigurePart(Pt p) {
  p.x += 8 * kSub;  // drawn 8 pixels further left, to leave the bubble room
  // Almond eyes, slanting up and out.
  if (InTurnedEllipse(p, Sq(88, 80), 17, 8, 887, 512)) return 13;
  if (InTurnedEllipse(p, Sq(132, 80), 17, 8, 887, -512)) return 14;
  // A big dome narrowing to a small chin.
  if (InEllipse(p, Sq(110, 66), 44, 40) || InPolygon(p, {Sq(67, 72), Sq(153, 72), Sq(124, 112), Sq(96, 112)}) ||
      InEllipse(p, Sq(110, 110), 15, 6)) {
    return 12;
  }
  if (InCapsule(p, Sq(100, 34), Sq(84, 8), 2) || InEllipse(p, Sq(83, 6), 6, 6) ||
      InCapsule(p, Sq(120, 34), Sq(136, 8), 2) || InEllipse(p, Sq(137, 6), 6, 6)) {
    return 15;
  }
  if (InCapsule(p, Sq(110, 112), Sq(110, 128), 6)) return 11;
  // The raised arm, waving: hand with four fingers and a thumb, forearm, upper arm.
  if (InEllipse(p, Sq(41, 88), 10, 11) || InCapsule(p, Sq(38, 84), Sq(24, 70), 3) ||
      InCapsule(p, Sq(40, 82), Sq(34, 62), 3) || InCapsule(p, Sq(43, 82), Sq(48, 62), 3) ||
      InCapsule(p, Sq(46, 84), Sq(58, 70), 3) || InCapsule(p, Sq(48, 92), Sq(60, 88), 3)) {
    return 10;
  }
  if (InCapsule(p, Sq(62, 132), Sq(44, 98), 5)) return 9;
  if (InCapsule(p, Sq(92, 140), Sq(62, 132), 6)) return 8;
  // The hanging arm and its hand.
  if (InEllipse(p, Sq(147, 196), 8, 9) || InCapsule(p, Sq(143, 200), Sq(140, 212), 3) ||
      InCapsule(p, Sq(148, 202), Sq(148, 215), 3) || InCapsule(p, Sq(152, 200), Sq(156, 211), 3)) {
    return 7;
  }
  if (InCapsule(p, Sq(128, 140), Sq(142, 164), 6) || InCapsule(p, Sq(142, 164), Sq(146, 188), 5)) return 6;
  if (InEllipse(p, Sq(110, 160), 26, 34)) return 5;
  if (InCapsule(p, Sq(120, 186), Sq(126, 222), 7)) return 4;
  if (InCapsule(p, Sq(100, 186), Sq(94, 222), 7)) return 3;
  if (InEllipse(p, Sq(133, 226), 14, 7)) return 2;
  if (InEllipse(p, Sq(87, 226), 14, 7)) return 1;
  return 0;
}

constexpr uint8_t kOutline = 16;  // every colour from 16 up stays black once the act is in grey
constexpr uint8_t kBubble = 17;
constexpr uint8_t kLettering = 18;

std::vector<uint8_t> Figure() {
  Pixels part(kPixels);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) part[y * kW + x] = static_cast<uint8_t>(FigurePart(Sample(x, y)));
  }
  Pixels px = part;
  // Outlines on both sides of every border between parts or against the background.
  auto label = [&](int x, int y) { return (x < 0 || x >= kW || y < 0 || y >= kH) ? 0 : part[y * kW + x]; };
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const int l = label(x, y);
      if (l != label(x + 1, y) || l != label(x, y + 1) || l != label(x - 1, y) || l != label(x, y - 1)) {
        px[y * kW + x] = kOutline;
      }
    }
  }
  // A mouth, drawn only in outline colour.
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      if (InCapsule(Sample(x, y), Sq(93, 103), Sq(111, 103), 1)) px[y * kW + x] = kOutline;
    }
  }
  // The speech bubble and the saucer he came in: invisible on black, they appear when the
  // background turns grey.
  Mask saucer;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const Pt p = Sample(x, y);
      if (InEllipse(p, Sq(250, 196), 56, 13) || (InEllipse(p, Sq(250, 188), 26, 20) && p.y < Sq(0, 190).y) ||
          InPolygon(p, {Sq(214, 204), Sq(286, 204), Sq(270, 216), Sq(230, 216)})) {
        saucer.Set(x, y);
      }
    }
  }
  const auto hull = InsideDistance(saucer);
  for (std::size_t i = 0; i < kPixels; ++i) {
    if (hull[i] > 0 && hull[i] <= 4) px[i] = kOutline;
  }
  for (int i = 0; i < 7; ++i) {
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        if (InEllipse(Sample(x, y), Sq(214 + 12 * i, 197), 3, 3)) px[y * kW + x] = kOutline;
      }
    }
  }

  Mask bubble;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const Pt p = Sample(x, y);
      if (InRoundRect(p, Sq(152, 18), Sq(316, 96), 18) || InPolygon(p, {Sq(170, 86), Sq(198, 86), Sq(146, 118)})) {
        bubble.Set(x, y);
      }
    }
  }
  const auto rim = InsideDistance(bubble);
  for (std::size_t i = 0; i < kPixels; ++i) {
    if (rim[i] > 0 && rim[i] <= 6) px[i] = kBubble;
  }
  constexpr std::string_view kWord = "GREETINGS!";
  Mask word;
  StampText(word, kWord, 234 - TextWidth(kWord, 2, 1) / 2, 34, 2, 3, 1);
  for (std::size_t i = 0; i < kPixels; ++i) {
    if (word.on[i]) px[i] = kLettering;
  }
  return px;
}

}  // namespace
}  // namespace raster

std::vector<uint8_t> MakeFigurePicture() { return raster::Figure(); }

}  // namespace tool
