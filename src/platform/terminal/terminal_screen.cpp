// The text screen on the user's terminal: cells redrawn as they change, reset on the way out.
#include "platform/terminal/terminal_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

namespace platform {
namespace {

// The VGA numbers its colours blue-green-red from bit 0, ANSI red-green-blue; the same eight
// colours in the other order. VGA brown (6) is ANSI's dark yellow, which terminals show brownish.
constexpr int kAnsiForVga[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr const char* kResetAttributes = "\x1b[0m";

bool IsTextMode(uint8_t mode) { return mode <= 3 || mode == 7; }

std::string MoveTo(int row, int col) { return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H"; }

}  // namespace

int OpenControllingTerminal() {
  const int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (!isatty(fd)) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string SgrForAttribute(uint8_t attr, int colours) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  std::string sgr = "\x1b[0";
  if (colours >= 16) {
    sgr += ';';
    sgr += std::to_string(fg < 8 ? 30 + kAnsiForVga[fg] : 90 + kAnsiForVga[fg - 8]);
  } else if (colours >= 8) {
    // Eight colours: the bright half as bold, which such terminals show brighter.
    sgr += fg < 8 ? ";" : ";1;";
    sgr += std::to_string(30 + kAnsiForVga[fg & 7]);
  }
  // The background is set even when black: on a light theme the terminal's own would stand
  // behind the text instead of the VGA's black.
  if (colours >= 8) {
    sgr += ';';
    sgr += std::to_string(40 + kAnsiForVga[bg]);
  }
  if (attr & 0x80) sgr += ";5";
  sgr += 'm';
  return sgr;
}

TerminalScreen::TerminalScreen(int fd, TerminalAbilities abilities)
    : fd_(fd), abilities_(std::move(abilities)), reset_(abilities_.addressable ? kResetAttributes : "") {
  flowing_ = !abilities_.addressable;
  for (auto& row : shown_) std::fill(std::begin(row), std::end(row), vga::TextCell{0x20, 0x07});
}

TerminalScreen::~TerminalScreen() {
  Restore();
  if (fd_ >= 0) close(fd_);
}

void TerminalScreen::ModeSet(uint8_t mode) {
  std::lock_guard lock(mutex_);
  if (!IsTextMode(mode)) return;
  // A terminal that cannot address its cursor is given the text alone, as it comes.
  flowing_ = !abilities_.addressable;
  if (flowing_) return;
  // The mode set blanks every cell in light grey on black: the terminal is cleared, then its
  // 80x25 cells are painted black where it has colours (a clear would leave them the theme's).
  for (auto& row : shown_) std::fill(std::begin(row), std::end(row), vga::TextCell{0x20, 0x07});
  std::string out = std::string(kResetAttributes) + "\x1b[2J";
  if (abilities_.colours > 0) {
    int rows = vga::kTextRows;
    int cols = vga::kTextColumns;
    winsize size{};
    if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
      rows = std::min<int>(rows, size.ws_row);
      cols = std::min<int>(cols, size.ws_col);
    }
    out += SgrForAttribute(0x07, abilities_.colours);
    for (int r = 0; r < rows; ++r) {
      // The terminal's bottom-right cell is left as it is where writing it would scroll.
      const bool corner = abilities_.scrollsAtLastCell && r == size.ws_row - 1 && cols == size.ws_col;
      out += MoveTo(r, 0) + std::string(static_cast<std::size_t>(corner ? cols - 1 : cols), ' ');
    }
    out += kResetAttributes;
  }
  Emit(out + "\x1b[H");
  cursorRow_ = 0;
  cursorCol_ = 0;
  Redraw();
}

void TerminalScreen::ConsoleWrite(std::string_view bytes, uint8_t attr) {
  std::lock_guard lock(mutex_);
  if (!flowing_ && TooSmall()) flowing_ = true;
  if (!flowing_) {
    Redraw();
    return;
  }
  // The text as it comes, in its colours, for the terminal to wrap at its own width.
  std::string out = abilities_.addressable ? SgrForAttribute(attr, abilities_.colours) : "";
  for (char ch : bytes) out += abilities_.glyphs[static_cast<uint8_t>(ch)];
  Emit(out + reset_);
}

void TerminalScreen::ConsoleNewLine() {
  std::lock_guard lock(mutex_);
  if (!flowing_ && TooSmall()) flowing_ = true;
  if (!flowing_) {
    Redraw();
    return;
  }
  Emit("\r\n");
}

bool TerminalScreen::TooSmall() const {
  winsize size{};
  return fd_ >= 0 && ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0 &&
         (size.ws_col < vga::kTextColumns || size.ws_row < vga::kTextRows);
}

void TerminalScreen::Redraw() {
  if (fd_ < 0 || ended_) return;
  int rows = vga::kTextRows;
  int cols = vga::kTextColumns;
  // A terminal smaller than 80x25 shows what fits; positioning past its edge would overwrite
  // the last row or column.
  winsize size{};
  if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows = std::min<int>(rows, size.ws_row);
    cols = std::min<int>(cols, size.ws_col);
  }
  const vga::TextCell* cells = vga::TextCells();
  std::string out;
  std::string sgr;
  int row = -1;
  int col = -1;
  for (int r = 0; r < vga::kTextRows; ++r) {
    for (int c = 0; c < vga::kTextColumns; ++c) {
      const vga::TextCell cell = cells[r * vga::kTextColumns + c];
      vga::TextCell& shown = shown_[r][c];
      if (cell.ch == shown.ch && cell.attr == shown.attr) continue;
      shown = cell;
      if (r >= rows || c >= cols) continue;
      if (r != row || c != col) out += MoveTo(r, c);
      const std::string cellSgr = SgrForAttribute(cell.attr, abilities_.colours);
      if (cellSgr != sgr) {
        out += cellSgr;
        sgr = cellSgr;
      }
      out += abilities_.glyphs[cell.ch];
      row = r;
      // In the last column the terminal holds the wrap until the next character, so the
      // next cell is always positioned explicitly.
      col = c + 1 < cols ? c + 1 : -1;
    }
  }
  if (!sgr.empty()) out += kResetAttributes;
  const int cursorRow = std::min(vga::CursorRow(), rows - 1);
  const int cursorCol = std::min(vga::CursorCol(), cols - 1);
  if (!out.empty() || cursorRow != cursorRow_ || cursorCol != cursorCol_) {
    out += MoveTo(cursorRow, cursorCol);
    cursorRow_ = cursorRow;
    cursorCol_ = cursorCol;
  }
  Emit(out);
}

void TerminalScreen::Emit(const std::string& bytes) {
  if (fd_ < 0 || ended_ || bytes.empty()) return;
  wroteAny_ = true;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The terminal went away (hung up); the model goes on holding the screen.
      ended_ = true;
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

void TerminalScreen::Restore() {
  std::unique_lock lock(mutex_, std::defer_lock);
  // A write in progress gets a moment to finish; a terminal stopped with Ctrl-S holds it for
  // ever, and the way out must not wait on that. (Polled rather than a timed lock, which
  // the thread sanitizer cannot follow.)
  for (int i = 0; i < 200 && !lock.try_lock(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const int fd = fd_;
  if (fd < 0 || ended_.exchange(true) || !wroteAny_ || reset_.empty()) return;
  pollfd p{fd, POLLOUT, 0};
  if (poll(&p, 1, 100) == 1 && (p.revents & POLLOUT)) {
    // Written even without the lock: an escape sequence cut short by this one is cancelled
    // by its ESC, so the terminal is left in its default attributes either way.
    [[maybe_unused]] const ssize_t n = write(fd, reset_.data(), reset_.size());
  }
}

}  // namespace platform
