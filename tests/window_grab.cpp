// window-probe's checks of a grab of the intro's window: the test picture's scaling, the text screen,
// the console's rows of a message, and a raw shot of the same moment, pixel by pixel.
#include "window_grab.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "lib/png/png_io.h"
#include "lib/screen/console_font.h"
#include "lib/screen/render.h"
#include "platform/sharp_scaler.h"
#include "platform/vga.h"
#include "window_pattern.h"

namespace grab {

int Fail(const std::string& message) {
  std::fprintf(stderr, "window-probe: %s\n", message.c_str());
  return 1;
}

namespace {

struct Runs {
  std::vector<int> lengths;  // the pure part of each source pixel's block, in host pixels
  int blends = 0;            // host pixels that mix two neighbouring source pixels
  std::vector<int> starts;   // where each block's pure part starts
};

// Reads one line of host pixels (one channel, which depends on one source axis only) as the
// source pixels 0 to count-1 in order: a run of exactly expected(i) for each, separated by at
// most one pixel whose value lies between its two neighbours. Returns an error or "".
template <typename Expected>
std::string ReadRuns(const std::vector<uint8_t>& line, int count, Expected expected, Runs& runs) {
  std::size_t p = 0;
  for (int i = 0; i < count; ++i) {
    const uint8_t want = expected(i);
    if (i > 0 && p < line.size() && line[p] != want) {
      const uint8_t before = expected(i - 1);
      if (line[p] <= std::min(before, want) || line[p] >= std::max(before, want)) {
        return "source pixel " + std::to_string(i) + " starts at host pixel " + std::to_string(p) + " with " +
               std::to_string(line[p]) + ", expected " + std::to_string(want) + " or a blend from " +
               std::to_string(before);
      }
      ++runs.blends;
      ++p;
    }
    const std::size_t start = p;
    while (p < line.size() && line[p] == want) ++p;
    if (p == start) {
      return "source pixel " + std::to_string(i) + " has no pixel of its own at host pixel " + std::to_string(start);
    }
    runs.starts.push_back(static_cast<int>(start));
    runs.lengths.push_back(static_cast<int>(p - start));
  }
  if (p != line.size()) return "host pixels left over after the last source pixel at " + std::to_string(p);
  return "";
}

}  // namespace

// mode: how the window was told to scale (--scale), which sets the picture's size and whether
// neighbouring pixels may blend.
int CheckMain(const char* path, int phase, platform::ScaleMode mode) {
  std::string error;
  const auto image = tool::ReadPng(path, error);
  if (!image) return Fail(error);
  if (image->indexed()) return Fail("the grab is an indexed image");
  const int width = image->width;
  const int height = image->height;
  auto at = [&](int x, int y) { return &image->pixels[(static_cast<std::size_t>(y) * width + x) * 3]; };

  // The picture: the bounding box of everything that is not black.
  int left = width, right = -1, top = height, bottom = -1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = at(x, y);
      if (p[0] | p[1] | p[2]) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  if (right < 0) return Fail("the grab is all black");
  const int w = right - left + 1;
  const int h = bottom - top + 1;
  std::printf("window %dx%d, picture %dx%d at %d,%d\n", width, height, w, h, left, top);
  // 4:3 filling the window along one side, centred along the other, black around it; or the
  // whole multiples that fit.
  const platform::Area fit = platform::FitPicture(width, height, mode);
  const int expectW = mode == platform::ScaleMode::kInteger ? fit.width : std::min(width, height * 4 / 3);
  const int expectH = mode == platform::ScaleMode::kInteger ? fit.height : std::min(height, width * 3 / 4);
  if (std::abs(w - expectW) > 1 || std::abs(h - expectH) > 1) {
    return Fail("the picture is " + std::to_string(w) + "x" + std::to_string(h) + ", not the 4:3 fit " +
                std::to_string(expectW) + "x" + std::to_string(expectH));
  }
  if (std::abs(left - (width - w) / 2) > 1 || std::abs(top - (height - h) / 2) > 1) {
    return Fail("the picture is not centred between equal bars");
  }

  // A frame of the other phase means the window missed the change, not that it scales badly.
  for (int other = 0; other < 2; ++other) {
    const pattern::Levels levels = pattern::LevelsOf(pattern::IndexAt(0, 0), other);
    const uint8_t* p = at(left, top);
    if (other != phase && p[0] == vga::LevelTo8Bit(levels.r) && p[1] == vga::LevelTo8Bit(levels.g)) {
      return Fail("the window still shows the colours of phase " + std::to_string(other));
    }
  }

  auto red = [&](int x) { return vga::LevelTo8Bit(pattern::LevelsOf(pattern::IndexAt(x, 0), phase).r); };
  auto green = [&](int y) { return vga::LevelTo8Bit(pattern::LevelsOf(pattern::IndexAt(0, y), phase).g); };

  // Columns along every row, rows along every column; all lines must read the same.
  Runs columns;
  Runs rows;
  for (int y = top; y <= bottom; ++y) {
    std::vector<uint8_t> line(w);
    for (int x = 0; x < w; ++x) line[x] = at(left + x, y)[0];
    Runs runs;
    const std::string problem = ReadRuns(line, kScreenWidth, red, runs);
    if (!problem.empty()) return Fail("host row " + std::to_string(y) + ": " + problem);
    if (y == top) {
      columns = runs;
    } else if (runs.lengths != columns.lengths || runs.starts != columns.starts) {
      return Fail("host row " + std::to_string(y) + " splits the columns differently from the first row");
    }
  }
  for (int x = left; x <= right; ++x) {
    std::vector<uint8_t> line(h);
    for (int y = 0; y < h; ++y) line[y] = at(x, top + y)[1];
    Runs runs;
    const std::string problem = ReadRuns(line, kScreenHeight, green, runs);
    if (!problem.empty()) return Fail("host column " + std::to_string(x) + ": " + problem);
    if (x == left) {
      rows = runs;
    } else if (runs.lengths != rows.lengths || runs.starts != rows.starts) {
      return Fail("host column " + std::to_string(x) + " splits the rows differently from the first column");
    }
  }

  // Where a row block meets a column block the pixel is that source pixel's colour exactly,
  // blue included, which runs through all 64 DAC levels.
  long mismatches = 0;
  for (int sy = 0; sy < kScreenHeight; ++sy) {
    for (int sx = 0; sx < kScreenWidth; ++sx) {
      const pattern::Levels levels = pattern::LevelsOf(pattern::IndexAt(sx, sy), phase);
      const uint8_t want[3] = {vga::LevelTo8Bit(levels.r), vga::LevelTo8Bit(levels.g), vga::LevelTo8Bit(levels.b)};
      for (int dy = 0; dy < rows.lengths[sy]; ++dy) {
        for (int dx = 0; dx < columns.lengths[sx]; ++dx) {
          const uint8_t* p = at(left + columns.starts[sx] + dx, top + rows.starts[sy] + dy);
          if (std::memcmp(p, want, 3) != 0) ++mismatches;
        }
      }
    }
  }
  if (mismatches) return Fail(std::to_string(mismatches) + " host pixels inside blocks have the wrong colour");

  const auto [cmin, cmax] = std::minmax_element(columns.lengths.begin(), columns.lengths.end());
  const auto [rmin, rmax] = std::minmax_element(rows.lengths.begin(), rows.lengths.end());
  std::printf("columns: 320 blocks of %d to %d pixels, %d blended; rows: 200 blocks of %d to %d pixels, %d blended\n",
              *cmin, *cmax, columns.blends, *rmin, *rmax, rows.blends);
  if (*cmax - *cmin > 1 || *rmax - *rmin > 1) return Fail("the blocks differ in size by more than one pixel");
  if (mode != platform::ScaleMode::kSharp && (columns.blends || rows.blends)) {
    return Fail("pixels blend, but this way of scaling shows each dot as one source pixel");
  }
  if (mode == platform::ScaleMode::kInteger && (*cmax != *cmin || *rmax != *rmin)) {
    return Fail("the blocks differ in size, but whole multiples make them all the same");
  }
  return 0;
}

namespace {

// A grab of the text screen scaled sharply (blending where cells meet) against the raw shot:
// each cell's mean colour, inside its edges, within a few levels of the shot's.
int TextCellsMain(const tool::Image& grab, const tool::Image& shot, const platform::Area& area, int cursorRow,
                  int cursorCol) {
  int differing = 0;
  int lit = 0;
  double worst = 0;
  for (int row = 0; row < vga::kTextRows; ++row) {
    for (int col = 0; col < vga::kTextColumns; ++col) {
      if (row == cursorRow && col == cursorCol) continue;
      double want[3] = {0, 0, 0};
      for (int y = 0; y < platform::kCellHeight; ++y) {
        for (int x = 0; x < platform::kCellWidth; ++x) {
          const uint8_t* p = &shot.pixels[(static_cast<std::size_t>(row * platform::kCellHeight + y) * shot.width +
                                           col * platform::kCellWidth + x) *
                                          3];
          for (int c = 0; c < 3; ++c) want[c] += p[c];
        }
      }
      // The cell's area in the grab.
      const int x0 = area.x + col * area.width / vga::kTextColumns;
      const int x1 = area.x + (col + 1) * area.width / vga::kTextColumns;
      const int y0 = area.y + row * area.height / vga::kTextRows;
      const int y1 = area.y + (row + 1) * area.height / vga::kTextRows;
      double got[3] = {0, 0, 0};
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          const uint8_t* p = &grab.pixels[(static_cast<std::size_t>(y) * grab.width + x) * 3];
          for (int c = 0; c < 3; ++c) got[c] += p[c];
        }
      }
      const double n = static_cast<double>((x1 - x0) * (y1 - y0));
      const double dots = platform::kCellWidth * platform::kCellHeight;
      bool same = true;
      for (int c = 0; c < 3; ++c) {
        worst = std::max(worst, std::abs(got[c] / n - want[c] / dots));
        same = same && std::abs(got[c] / n - want[c] / dots) < 12;
      }
      if (want[0] + want[1] + want[2] > 0) ++lit;
      if (!same) ++differing;
    }
  }
  std::printf("text screen %dx%d at %d,%d: %d cells with text, %d differ, by %.1f levels at most\n", area.width,
              area.height, area.x, area.y, lit, differing, worst);
  if (lit == 0) return Fail("the shot shows nothing to compare");
  return differing ? Fail(std::to_string(differing) + " cells differ from the text screen") : 0;
}

}  // namespace

// A grab of the window showing the text screen at whole multiples (--scale integer) against a
// raw shot of it (640x400): every dot of each block is its pixel's colour, the cursor's cell
// aside, whose blink is the window's own.
int TextMain(const char* grabPath, const char* shotPath, int cursorRow, int cursorCol, platform::ScaleMode mode) {
  std::string error;
  const auto grab = tool::ReadPng(grabPath, error);
  if (!grab) return Fail(error);
  auto shot = tool::ReadPng(shotPath, error);
  if (!shot) return Fail(error);
  if (shot->indexed()) shot = tool::ToRgbImage(*shot);
  if (shot->width != platform::kTextWidth || shot->height != platform::kTextHeight) {
    return Fail("the shot is not the 640x400 text screen");
  }
  const platform::Area area = platform::FitPicture(grab->width, grab->height, mode, shot->width, shot->height);
  if (mode == platform::ScaleMode::kSharp) return TextCellsMain(*grab, *shot, area, cursorRow, cursorCol);
  const int fx = area.width / shot->width;
  const int fy = area.height / shot->height;
  std::printf("window %dx%d, text screen %dx%d at %d,%d (%dx%d a dot)\n", grab->width, grab->height, area.width,
              area.height, area.x, area.y, fx, fy);
  long mismatches = 0;
  long lit = 0;
  for (int y = 0; y < grab->height; ++y) {
    for (int x = 0; x < grab->width; ++x) {
      const uint8_t* got = &grab->pixels[(static_cast<std::size_t>(y) * grab->width + x) * 3];
      const bool inside = x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height;
      static const uint8_t kBlack[3] = {0, 0, 0};
      const uint8_t* want = kBlack;
      if (inside) {
        const int sx = (x - area.x) / fx;
        const int sy = (y - area.y) / fy;
        if (sy / platform::kCellHeight == cursorRow && sx / platform::kCellWidth == cursorCol) continue;
        want = &shot->pixels[(static_cast<std::size_t>(sy) * shot->width + sx) * 3];
      }
      if (want[0] | want[1] | want[2]) ++lit;
      if (std::memcmp(got, want, 3) != 0) ++mismatches;
    }
  }
  if (lit == 0) return Fail("the shot shows nothing to compare");
  if (mismatches) return Fail(std::to_string(mismatches) + " host pixels differ from the text screen");
  return 0;
}

// A grab of the window after a runtime error over a black screen (or with the host's message)
// against the text the console wrote, in the console font, light grey on black from the top
// row, one cell a character as a teletype writes it (CR to the row's start, LF down a row, a
// wrap at column 80), the rows of the 80x25 text screen over the 4:3 picture.
int MessageMain(const char* grabPath, const char* textPath) {
  std::string error;
  const auto grab = tool::ReadPng(grabPath, error);
  if (!grab) return Fail(error);
  std::ifstream in(textPath, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.empty()) return Fail(std::string("no text in ") + textPath);
  const tool::ConsoleFont* font = tool::TextScreenFont(error);
  if (!font) return Fail(error);
  auto screen = std::make_unique<vga::Snapshot>();
  screen->mode = vga::kModeText;
  for (vga::TextCell& cell : screen->cells) cell = vga::TextCell{0x20, 0x07};
  screen->cursorRow = -1;
  int row = 0;
  int col = 0;
  for (const char ch : text) {
    if (row >= vga::kTextRows) break;
    if (ch == '\r') {
      col = 0;
    } else if (ch == '\n') {
      ++row;
    } else {
      screen->cells[static_cast<std::size_t>(row * vga::kTextColumns + col)].ch = static_cast<uint8_t>(ch);
      if (++col == vga::kTextColumns) {
        col = 0;
        ++row;
      }
    }
  }
  const tool::Image shot = tool::ToRgbImage(tool::RenderText(*screen, *font, 0));
  const platform::Area area =
      platform::FitPicture(grab->width, grab->height, platform::ScaleMode::kSharp, shot.width, shot.height);
  // Dot by dot: the host pixels well inside each dot's share of the picture (their centres half
  // a pixel or more from its edges, where a sharp fit may blend), lit or dark as the dot is.
  long wrong = 0;
  long lit = 0;
  for (int dy = 0; dy < shot.height; ++dy) {
    for (int dx = 0; dx < shot.width; ++dx) {
      const double x0 = area.x + static_cast<double>(dx) * area.width / shot.width;
      const double x1 = area.x + static_cast<double>(dx + 1) * area.width / shot.width;
      const double y0 = area.y + static_cast<double>(dy) * area.height / shot.height;
      const double y1 = area.y + static_cast<double>(dy + 1) * area.height / shot.height;
      double sum = 0;
      int count = 0;
      for (int y = static_cast<int>(y0); y < static_cast<int>(y1) + 1 && y < grab->height; ++y) {
        for (int x = static_cast<int>(x0); x < static_cast<int>(x1) + 1 && x < grab->width; ++x) {
          if (x + 0.5 < x0 + 0.5 || x + 0.5 > x1 - 0.5 || y + 0.5 < y0 + 0.5 || y + 0.5 > y1 - 0.5) continue;
          sum += grab->pixels[(static_cast<std::size_t>(y) * grab->width + x) * 3];
          ++count;
        }
      }
      if (count == 0) {
        const int x = static_cast<int>((x0 + x1) / 2);
        const int y = static_cast<int>((y0 + y1) / 2);
        sum = grab->pixels[(static_cast<std::size_t>(y) * grab->width + x) * 3];
        count = 1;
      }
      const bool want = shot.pixels[(static_cast<std::size_t>(dy) * shot.width + dx) * 3] != 0;
      lit += want;
      if ((sum / count > 85) != want) ++wrong;
    }
  }
  std::printf("console rows over %dx%d at %d,%d: %ld dots lit, %ld differ\n", area.width, area.height, area.x, area.y,
              lit, wrong);
  if (lit == 0) return Fail("the text shows nothing to compare");
  return wrong ? Fail(std::to_string(wrong) + " dots differ from the text in the console font") : 0;
}

// A grab of the window at whole multiples against a raw shot of the same moment (mode 13h at
// 320x200, or the text screen at 640x400): every host pixel is its pixel's colour, but for the
// top text row, where the study mode writes where the run stands, and the cursor's cell.
int SameMain(const char* grabPath, const char* shotPath, int cursorRow, int cursorCol, bool whole) {
  std::string error;
  const auto grab = tool::ReadPng(grabPath, error);
  if (!grab) return Fail(error);
  auto shot = tool::ReadPng(shotPath, error);
  if (!shot) return Fail(error);
  if (shot->indexed()) shot = tool::ToRgbImage(*shot);
  const bool text = shot->width == platform::kTextWidth;
  const platform::Area area =
      platform::FitPicture(grab->width, grab->height, platform::ScaleMode::kInteger, shot->width, shot->height);
  const int fx = area.width / shot->width;
  const int fy = area.height / shot->height;
  if (fx < 1 || fy < 1) return Fail("the grab is smaller than the shot");
  const int skipRows = whole ? 0 : shot->height / vga::kTextRows;
  long mismatches = 0;
  long compared = 0;
  for (int y = area.y; y < area.y + area.height; ++y) {
    const int sy = (y - area.y) / fy;
    if (sy < skipRows) continue;
    for (int x = area.x; x < area.x + area.width; ++x) {
      const int sx = (x - area.x) / fx;
      if (text && sy / platform::kCellHeight == cursorRow && sx / platform::kCellWidth == cursorCol) continue;
      const uint8_t* got = &grab->pixels[(static_cast<std::size_t>(y) * grab->width + x) * 3];
      const uint8_t* want = &shot->pixels[(static_cast<std::size_t>(sy) * shot->width + sx) * 3];
      ++compared;
      if (std::memcmp(got, want, 3) != 0) ++mismatches;
    }
  }
  std::printf("%s %dx%d at %d,%d (%dx%d a dot): %ld of %ld host pixels differ\n", text ? "text screen" : "picture",
              area.width, area.height, area.x, area.y, fx, fy, mismatches, compared);
  return mismatches ? Fail(std::to_string(mismatches) + " host pixels differ from the shot") : 0;
}

}  // namespace grab
