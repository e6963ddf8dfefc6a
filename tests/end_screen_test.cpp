// The closing message: its rows, colours, columns, the two code page 437 letters and the cursor.
#include <gtest/gtest.h>

#include <string>

#include "intro/acts.h"
#include "platform/vga.h"
#include "test_support.h"

namespace {

// Trailing blanks are cut off but leading ones stay, so a line's indent counts in its length. For
// an all-blank row the search gives npos, and npos + 1 wraps to 0, which yields an empty string.
std::string RowText(int row) {
  std::string s;
  for (int c = 0; c < vga::kTextColumns; ++c) s += static_cast<char>(vga::TextCells()[row * vga::kTextColumns + c].ch);
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

uint8_t Attr(int row, int col) { return vga::TextCells()[row * vga::kTextColumns + col].attr; }

TEST(EndScreen, WritesFiveLinesInYellowAndCyan) {
  test::Runtime rt;
  SetVideoMode(vga::kModeText);
  ShowEndScreen();
  // Length includes the indent: row 4 has its first letter in column 23 and its last in column 50,
  // 51 cells in all.
  const struct {
    int row;
    std::size_t length;
    int firstColumn;
    uint8_t attr;
  } lines[] = {{3, 59, 0, 0x0E}, {4, 51, 23, 0x0E}, {6, 71, 5, 0x03}, {8, 52, 11, 0x0E}, {10, 64, 4, 0x03}};
  for (const auto& line : lines) {
    const std::string text = RowText(line.row);
    EXPECT_EQ(text.size(), line.length) << "row " << line.row;
    EXPECT_EQ(text.find_first_not_of(' '), static_cast<std::size_t>(line.firstColumn)) << "row " << line.row;
    // The indent's blank cells must carry the line's attribute too.
    for (std::size_t c = 0; c < line.length; ++c) ASSERT_EQ(Attr(line.row, static_cast<int>(c)), line.attr);
  }
  for (int row : {0, 1, 2, 5, 7, 9, 11}) EXPECT_EQ(RowText(row), "") << "row " << row;
  EXPECT_EQ(RowText(3), "El\x84m\x84 On Kuin Kurkku - Yhten\x84 P\x84iv\x84n\x84 Se On Salaatissasi...");
  // Where char is signed, 0x84 would read as -124 and never equal 132 without the cast.
  EXPECT_EQ(static_cast<uint8_t>(RowText(4)[45]), 0x84);
  EXPECT_EQ(static_cast<uint8_t>(RowText(10)[30]), 0xED);
  EXPECT_EQ(RowText(6), "     Call To BRAXOLUND(WHQ)DRAVENHOLTZ(DIST)QUELLMARK/NUV(DIST) For QJ!");
  EXPECT_EQ(RowText(8), "           CODE/DESIGN/GRAPHIX/+KAKKAA BY MURVEK/QJ!");
  EXPECT_EQ(vga::CursorRow(), 12);
  EXPECT_EQ(vga::CursorCol(), 0);
}

}  // namespace
