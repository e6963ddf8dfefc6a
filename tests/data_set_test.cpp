// The default data set: the same bytes every run, files the loaders take whole, and the colours the act relies on.
#include "lib/data/data_set.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "gfx/palette.h"
#include "gfx/picture.h"
#include "lib/data/pictures.h"
#include "platform/vga.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// How many pixels of each colour a picture has.
std::array<int, 256> Histogram(const Bytes& pixels) {
  std::array<int, 256> count{};
  for (uint8_t p : pixels) ++count[p];
  return count;
}

std::string Tool(const std::string& args, int* code) {
  std::string out;
  *code = test::Shell(std::string(INTRO_TOOL_PATH) + " mkdata " + args, &out);
  return out;
}

TEST(DataSet, IsTheSameEveryRunAndMatchesTheBuildsCopy) {
  const auto first = tool::MakeDataSet();
  const auto second = tool::MakeDataSet();
  ASSERT_EQ(first.size(), 4u);
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].name, "data.00" + std::to_string(i));
    EXPECT_EQ(first[i].bytes, second[i].bytes) << first[i].name;
  }
  // Through the tool, into a directory that does not exist yet, twice.
  test::ScratchDir scratch;
  for (const char* dir : {"a/b", "c"}) {
    int code = 0;
    const std::string out = Tool((scratch.path() / dir).string(), &code);
    ASSERT_EQ(code, 0) << out;
    EXPECT_EQ(out, "");
    for (const auto& f : first) EXPECT_EQ(ReadFile(scratch.path() / dir / f.name), f.bytes) << dir << "/" << f.name;
  }
  // The build wrote its data set with the same code.
  for (const auto& f : first) EXPECT_EQ(ReadFile(test::DefaultDataDir() / f.name), f.bytes) << f.name;
}

TEST(DataSet, PaletteMakesEachFadeSixtyThreeSteps) {
  const Bytes pal = tool::MakePalette();
  ASSERT_EQ(pal.size(), 768u);
  EXPECT_EQ(*std::max_element(pal.begin(), pal.end()), 63);
  EXPECT_EQ(pal[0] | pal[1] | pal[2], 0) << "entry 0, the screen's colour before the first picture, is black";
  // It loads as it stands: the DAC then holds every level unchanged.
  test::ScratchDir dir;
  dir.Write("data.000", pal);
  test::Runtime rt(dir.fd());
  ASSERT_EQ(rt.Call([] { LoadPalette("data.000"); }), -1);
  EXPECT_TRUE(std::equal(pal.begin(), pal.end(), vga::DacLevels()));
}

TEST(DataSet, EachPictureDecodesToExactlyTheScreen) {
  const auto files = tool::MakeDataSet();
  const Bytes pictures[] = {tool::MakeTitlePicture(), tool::MakeFigurePicture(), tool::MakeSkullPicture()};
  for (int i = 0; i < 3; ++i) {
    const auto& file = files[i + 1];
    ASSERT_EQ(pictures[i].size(), kVisibleBytes) << file.name;
    test::ScratchDir dir;
    dir.Write(file.name, file.bytes);
    test::Runtime rt(dir.fd());
    std::fill(std::begin(VideoMemory), std::end(VideoMemory), 0xEE);
    ASSERT_EQ(rt.Call([&] { LoadPicture(file.name.c_str()); }), -1) << file.name;
    EXPECT_TRUE(std::equal(pictures[i].begin(), pictures[i].end(), VideoMemory)) << file.name;
    // Not one pixel more: the memory past the screen keeps what it held.
    EXPECT_TRUE(std::all_of(VideoMemory + kVisibleBytes, VideoMemory + kVideoMemorySize, [](uint8_t b) {
      return b == 0xEE;
    })) << file.name;
  }
}

TEST(DataSet, TitleUsesThePaletteWidely) {
  const auto count = Histogram(tool::MakeTitlePicture());
  EXPECT_GE(std::count_if(count.begin(), count.end(), [](int n) { return n > 0; }), 200);
}

TEST(DataSet, FigureHasFifteenPartsAndDetailThatStaysBlack) {
  const auto count = Histogram(tool::MakeFigurePicture());
  // Every grey ramp of the act lights a part big enough to see.
  for (int c = 1; c <= 15; ++c) EXPECT_GE(count[c], 40) << "colour " << c;
  int detail = 0;
  for (int c = 16; c < 256; ++c) detail += count[c];
  EXPECT_GE(detail, 1000) << "pixels that stay black when colours 0 to 15 are all grey";
}

TEST(DataSet, SkullHasItsShapeDetailsAndStreaks) {
  const Bytes skull = tool::MakeSkullPicture();
  const auto count = Histogram(skull);
  for (int c = 1; c <= 15; ++c) EXPECT_GE(count[c], 40) << "colour " << c;
  // The melt spreads row 1 over the screen: several colours, all among those the act lights, and
  // none that the greetings act recolours (240, 241) in the two rows it keeps.
  std::set<uint8_t> streaks;
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const uint8_t c = skull[y * kScreenWidth + x];
      EXPECT_LT(c, 16) << "row " << y << " column " << x;
      if (y == 1 && c != 0) streaks.insert(c);
    }
  }
  EXPECT_GE(streaks.size(), 6u);
  EXPECT_TRUE(streaks.count(10) || streaks.count(12) || streaks.count(13)) << "a red streak";
  EXPECT_TRUE(streaks.count(14) || streaks.count(15)) << "a light grey streak";
}

TEST(MkdataCommand, SaysWhatWentWrong) {
  test::ScratchDir scratch;
  scratch.Write("file", {1});
  std::filesystem::create_directories(scratch.path() / "taken" / "data.002");
  const struct {
    std::string args;
    std::string message;
  } cases[] = {
      {"", "intro-tool mkdata: expects one directory"},
      {"a b", "intro-tool mkdata: expects one directory"},
      {"--bogus", "intro-tool mkdata: unknown option '--bogus'"},
      {"--force", "intro-tool mkdata: expects one directory"},
      {(scratch.path() / "file" / "sub").string(), "intro-tool mkdata: cannot create directory"},
      {(scratch.path() / "taken").string(), "intro-tool mkdata: cannot write '"},
  };
  for (const auto& c : cases) {
    int code = 0;
    const std::string out = Tool(c.args, &code);
    EXPECT_EQ(code, 1) << c.args;
    EXPECT_EQ(out.rfind(c.message, 0), 0u) << c.args << ": " << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << c.args << ": " << out;
  }
  int code = 0;
  EXPECT_NE(Tool("--help", &code).find("usage: intro-tool mkdata DIR"), std::string::npos);
  EXPECT_EQ(code, 0);
}

// A folder that holds data files of the user's own: they are not replaced unless asked, the
// default set's own files are left untouched, and --force replaces what differs.
TEST(MkdataCommand, KeepsTheUsersOwnDataUnlessForced) {
  test::ScratchDir scratch;
  const auto dir = scratch.path() / "set";
  const auto inode = [](const std::filesystem::path& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  int code = 0;
  ASSERT_EQ(Tool(dir.string(), &code), "");
  ASSERT_EQ(code, 0);
  const auto first = inode(dir / "data.000");
  EXPECT_EQ(Tool(dir.string(), &code), "") << "the same set again is no replacement";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(inode(dir / "data.000"), first) << "a file that is the default's own is left as it is";

  std::ofstream(dir / "data.001", std::ios::trunc) << "mine";
  std::ofstream(dir / "data.003", std::ios::trunc) << "mine too";
  const std::string refused = Tool(dir.string(), &code);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(refused, "intro-tool mkdata: '" + (dir / "data.001").string() +
                         "' and 1 more differ from the default set: give --force to replace them\n");
  EXPECT_EQ(ReadFile(dir / "data.001"), Bytes({'m', 'i', 'n', 'e'})) << "refused means untouched";

  EXPECT_EQ(Tool(dir.string() + " --force", &code), "");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFile(dir / "data.001"), ReadFile(test::DefaultDataDir() / "data.001"));
  EXPECT_EQ(ReadFile(dir / "data.003"), ReadFile(test::DefaultDataDir() / "data.003"));
}

}  // namespace
