// The data-file commands: the picture analysis against the real loader, encode/decode round trips, inspect.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "gfx/picture.h"
#include "lib/data/picture_info.h"
#include "lib/png/png_io.h"
#include "lib/screen/render.h"
#include "platform/vga.h"
#include "test_support.h"

namespace {

// The shell splits args at spaces, so a call can pass a whole argument list as one string. Shell
// merges standard error into the result, which lets the tests look for notes and error messages in
// the same text.
std::string Tool(const std::string& args, int* code) {
  std::string out;
  *code = test::Shell(std::string(INTRO_TOOL_PATH) + " " + args, &out);
  return out;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> v;
  for (int x : values) v.push_back(static_cast<uint8_t>(x));
  return v;
}

// Builds long run lengths without spelling them out: Repeat({0xFE}, 250, 0xFF, {0xFA, 0x07}) gives
// 1 + 250 + 2 = 253 bytes. head and tail are taken by value, so the caller's vectors stay as they
// were.
std::vector<uint8_t> Repeat(std::vector<uint8_t> head, int count, uint8_t value, std::vector<uint8_t> tail) {
  head.insert(head.end(), static_cast<std::size_t>(count), value);
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The loader's edge cases: the analysis must agree with the real LoadPicture on every byte of
// display memory, and tell the user what happens.
struct PictureCase {
  const char* name;
  std::vector<uint8_t> file;
  // The expected PictureInfo::pixels. It can exceed the 64,000 visible pixels, and it is 0 for the
  // run whose length reaches 65,536.
  int64_t pixels;
  // How many bytes the loader asks for after the file has ended; each of them reads as 1Ah,
  // whether it serves as a pixel, a length or a colour.
  int64_t pastEnd;
  const char* says;  // part of the report
};

// A byte other than FEh is one pixel. FEh starts a run: length bytes are added up while they are
// FFh, the first smaller one ends the length, and the colour follows. So FE FF FF 5A 2A is 255 +
// 255 + 90 = 600 pixels of 2Ah. A run of length 1 is how a single FEh pixel is stored.
std::vector<PictureCase> PictureCases() {
  // 250 x 255 + 250 = 64,000 pixels of colour 7, which is the visible screen in a single run.
  std::vector<uint8_t> screen = Repeat({0xFE}, 250, 0xFF, {0xFA, 0x07});
  std::vector<uint8_t> sixtySixThousand = screen;           // 64,000 then 2,000 more
  const auto more = Repeat({0xFE}, 7, 0xFF, {0xD1, 0x09});  // 7 x 255 + 209 = 1,994
  sixtySixThousand.insert(sixtySixThousand.end(), more.begin(), more.end());
  sixtySixThousand.insert(sixtySixThousand.end(), {0x01, 0x02, 0x03, 0x04, 0x05, 0x06});
  // The cut-off files follow from the 1Ah bytes: an empty file gives one literal 1Ah, a lone FE
  // takes both length 26 and colour from them, and FE FF makes 255 + 26 = 281. In the longest run
  // 257 x 255 + 1 = 65,536, which comes out as no pixels. The 66,000 pixels pass the 65,536
  // offsets by 464, so that many land at the start again. The last case adds 3 x 255 + 235 = 1,000
  // pixels to a full screen.
  return {
      {"six bytes", Bytes({0x01, 0x02, 0xFE, 0x03, 0x07, 0x05}), 6, 0, "63,994 short"},
      {"lone FE pixel", Bytes({0xFE, 0x01, 0xFE}), 1, 0, "offsets 1..63,999 keep"},
      {"empty run", Bytes({0xFE, 0x00, 0x2A}), 0, 0, "length 0"},
      {"600 pixels", Bytes({0xFE, 0xFF, 0xFF, 0x5A, 0x2A}), 600, 0, "63,400 short"},
      {"whole screen", screen, 64000, 0, "ok: exactly the 64,000 pixels"},
      {"1A 1A", Bytes({0x1A, 0x1A}), 2, 0, "63,998 short"},
      {"empty file", {}, 1, 1, "the file is empty"},
      {"lone FE", Bytes({0xFE}), 26, 2, "the file ends inside a run: 26 pixels of 1Ah"},
      {"FE 05", Bytes({0xFE, 0x05}), 5, 1,
       "the file ends inside a run: 5 pixels of 1Ah (the loader reads 1Ah for the "
       "missing byte, its value)"},
      {"FE FF", Bytes({0xFE, 0xFF}), 281, 2, "281 pixels of 1Ah"},
      {"65,536", Repeat({0xFE}, 257, 0xFF, {0x01, 0x2A}), 0, 0, "65,536 pixels or longer"},
      {"66,000 pixels", sixtySixThousand, 66000, 0, "the last 464 wrap round over offsets 0..463"},
      {"65,000 pixels", Repeat(screen, 1, 0xFE, {0xFF, 0xFF, 0xFF, 0xEB, 0x04}), 65000, 0, "offsets 64,000..64,999"},
  };
}

// Checks each case three ways: against the numbers in the table, against the same analysis fed in
// small pieces, and against display memory after LoadPicture has run. The last one ties the
// analysis to the loader itself, so a change to either that the other does not follow fails here.
TEST(ToolPictureInfo, AgreesWithTheLoaderOnEveryEdgeCase) {
  for (const auto& c : PictureCases()) {
    SCOPED_TRACE(c.name);
    const tool::PictureInfo info = tool::AnalysePicture(c.file, true);
    EXPECT_EQ(info.pixels, c.pixels);
    EXPECT_EQ(info.bytesPastEnd, c.pastEnd);
    std::string report;
    for (const auto& line : tool::DescribePicture(info)) report += line + "\n";
    EXPECT_NE(report.find(c.says), std::string::npos) << report;
    // Both conditions matter: a file that reaches 64,000 pixels only with bytes read past its end
    // must not count as exact.
    EXPECT_EQ(tool::FillsScreenExactly(info), c.pixels == 64000 && c.pastEnd == 0) << report;

    // Read a few bytes at a time, as inspect reads a file, it comes to the same.
    std::size_t at = 0;
    const tool::PictureInfo pieces = tool::AnalysePicture(
        static_cast<int64_t>(c.file.size()),
        [&](uint8_t* buffer, std::size_t count) {
          // At most three bytes per call, so runs with long lengths are split between reads and
          // the analysis has to carry its state across them. Once at reaches the file's size this
          // gives 0, which marks the end.
          const std::size_t n = std::min({count, std::size_t{3}, c.file.size() - at});
          std::copy_n(c.file.begin() + static_cast<std::ptrdiff_t>(at), n, buffer);
          at += n;
          return static_cast<long>(n);
        },
        true);
    EXPECT_EQ(pieces.pixels, info.pixels);
    EXPECT_EQ(pieces.bytesPastEnd, info.bytesPastEnd);
    EXPECT_EQ(pieces.tokens, info.tokens);
    EXPECT_TRUE(pieces.memory == info.memory && pieces.written == info.written);

    // The real loader, over a screen that is not blank, leaves the offsets it does not reach.
    test::ScratchDir dir;
    dir.Write("pic", c.file);
    test::Runtime rt(dir.fd());
    // The background values run from 80h to BCh, and none of the cases draws a colour in that
    // range. A pixel the loader skipped therefore cannot be mistaken for one it wrote, nor the
    // other way round.
    for (std::size_t i = 0; i < kVideoMemorySize; ++i) VideoMemory[i] = static_cast<uint8_t>(0x80 | (i % 61));
    // -1 means that LoadPicture returned normally; a runtime error would give its exit code
    // instead.
    ASSERT_EQ(rt.Call([] { LoadPicture("pic"); }), -1) << rt.output();
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < kVideoMemorySize; ++i) {
      const uint8_t expected = info.written[i] ? info.memory[i] : static_cast<uint8_t>(0x80 | (i % 61));
      // The right-hand side runs only on a mismatch, so mismatches counts them in full while just
      // the first three offsets are printed.
      if (VideoMemory[i] != expected && mismatches++ < 3) ADD_FAILURE() << "offset " << i;
    }
    EXPECT_EQ(mismatches, 0u);
  }
}

TEST(ToolPictureInfo, CountsTokensAndColours) {
  // The tokens are 05, FE 03 07, 05 and FE 00 09, which make 1 + 3 + 1 + 0 = 5 pixels. The empty
  // run counts as a token and a run, but its colour 9 is not drawn, so the colours used are 5 and
  // 7 and the highest is 7.
  const auto info = tool::AnalysePicture(Bytes({0x05, 0xFE, 0x03, 0x07, 0x05, 0xFE, 0x00, 0x09}));
  EXPECT_EQ(info.tokens, 4);
  EXPECT_EQ(info.literals, 2);
  EXPECT_EQ(info.runs, 2);
  EXPECT_EQ(info.emptyRuns, 1);
  EXPECT_EQ(info.pixels, 5);
  EXPECT_EQ(info.coloursUsed, 2);
  EXPECT_EQ(info.highestColour, 7);
}

TEST(ToolPaletteInfo, FadeLengthAndBytesAboveTheDacsRange) {
  std::vector<uint8_t> palette(768, 10);
  palette[100] = 63;
  auto info = tool::AnalysePalette(palette);
  EXPECT_EQ(info.largest, 63);
  EXPECT_EQ(info.fadeSteps, 63);
  EXPECT_TRUE(info.above63.empty());
  // Offsets are three to an entry in red, green, blue order: byte 4 is entry 1's green and byte
  // 767 is entry 255's blue. Both values lie above 63, the largest 6-bit level.
  palette[4] = 64;
  palette[767] = 200;
  palette.resize(1000, 255);  // past 768: never read
  info = tool::AnalysePalette(palette);
  EXPECT_EQ(info.largest, 200);
  EXPECT_EQ(info.above63, (std::vector<int>{4, 767}));
  std::string report;
  for (const auto& line : tool::DescribePalette(info)) report += line + "\n";
  // 200 steps of 30 ms make 6,000 ms, and the 232 below is the 1000 - 768 bytes that follow the
  // palette.
  EXPECT_NE(report.find("6,000 ms"), std::string::npos) << report;
  EXPECT_NE(report.find("entry 1 green"), std::string::npos) << report;
  EXPECT_NE(report.find("232"), std::string::npos) << report;
  info = tool::AnalysePalette(std::vector<uint8_t>(768, 0));
  EXPECT_EQ(info.fadeSteps, 1) << "an all-black palette still fades one step";
  report.clear();
  // One byte short of a palette is enough for the report to announce the runtime error.
  for (const auto& line : tool::DescribePalette(tool::AnalysePalette(std::vector<uint8_t>(767, 1)))) report += line;
  EXPECT_NE(report.find("runtime error 100"), std::string::npos) << report;
}

TEST(ToolEncode, PaletteLevelsRoundTripThroughTheDac) {
  // encode's 8-bit to 6-bit mapping is the inverse of the one conversion the back ends use.
  for (int level = 0; level < 64; ++level) {
    const int v = vga::LevelTo8Bit(static_cast<uint8_t>(level));
    // Adding 127, just under half of 255, rounds to the nearest level: 8-bit 2 gives 253 / 255 =
    // 0, and 3 gives 316 / 255 = 1.
    EXPECT_EQ((v * 63 + 127) / 255, level) << level;
  }
}

// A 320x200 picture with long runs, lone pixels, FEh and FFh, over 256 colours at 6-bit levels.
tool::Image TestPicture() {
  tool::Image image;
  image.width = 320;
  image.height = 200;
  image.pixels.resize(kVisibleBytes);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      // Rows 0 to 49 are runs of 40 pixels in colours 0 to 7. In rows 50 to 99 each pixel differs
      // from its neighbour by 31, so nothing repeats along a row, and as 31 is odd the 320 columns
      // cover all 256 values. The last two bands are long runs of FEh and FFh, the two bytes with
      // a special meaning in the format.
      uint8_t v = static_cast<uint8_t>(y < 50 ? x / 40 : y < 100 ? (x * 31 + y) % 256 : y < 150 ? 0xFE : 0xFF);
      // Breaks the FFh runs at columns 0, 37, 74 and so on up to 296; the colour is the column
      // modulo 256, so column 259 gives 3.
      if (y >= 150 && x % 37 == 0) v = static_cast<uint8_t>(x);
      image.pixels[static_cast<std::size_t>(y * 320 + x)] = v;
    }
  }
  for (int i = 0; i < 256; ++i) {
    // The levels depend on i modulo 64, so entries 64 apart are equal and the picture has only 64
    // different colours. That keeps its RGB form well under the limit of 256.
    for (int c = 0; c < 3; ++c) image.palette.push_back(vga::LevelTo8Bit(static_cast<uint8_t>((i * (c + 1) * 5) % 64)));
  }
  return image;
}

// Takes one picture through encode, inspect and decode in turn, and needs both indices and palette
// back unchanged. An indexed PNG must keep its own numbering, even though several of its palette
// entries are equal.
TEST(ToolEncode, IndexedPngRoundTripsThroughTheLoader) {
  test::ScratchDir dir;
  const tool::Image picture = TestPicture();
  const std::string png = (dir.path() / "in.png").string();
  ASSERT_EQ(tool::WritePng(png, picture), "");
  const std::string d = dir.path().string();
  int code = 0;
  std::string out = Tool("encode " + png + " " + d + "/data.001 --palette " + d + "/data.000", &code);
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(out, "") << "a palette of exact DAC levels needs no note";
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "data.000"), 768u);
  // The picture has lone pixels and both special bytes, so this also shows that the encoder wrote
  // a stream that decodes to 64,000 pixels with nothing read past the end.
  out = Tool("inspect " + d + "/data.001", &code);
  EXPECT_NE(out.find("ok: exactly the 64,000 pixels"), std::string::npos) << out;
  out = Tool("decode " + d + "/data.001 " + d + "/back.png --palette " + d + "/data.000", &code);
  ASSERT_EQ(code, 0) << out;
  std::string error;
  const auto back = tool::ReadPng(d + "/back.png", error);
  ASSERT_TRUE(back) << error;
  ASSERT_TRUE(back->indexed());
  EXPECT_EQ(back->pixels, picture.pixels);
  EXPECT_EQ(back->palette, picture.palette);
  // Without a palette, here or beside the picture, index i shows as grey i.
  std::filesystem::remove(dir.path() / "data.000");
  out = Tool("decode " + d + "/data.001 " + d + "/grey.png", &code);
  ASSERT_EQ(code, 0) << out;
  const auto grey = tool::ReadPng(d + "/grey.png", error);
  ASSERT_TRUE(grey) << error;
  EXPECT_EQ(grey->pixels, picture.pixels);
  // In the stored palette entry 200 has red level 40 and blue level 56, two different values, so
  // 200 in both channels can only come from the grey ramp.
  EXPECT_EQ(grey->palette[3 * 200], 200);
  EXPECT_EQ(grey->palette[3 * 200 + 2], 200);
}

TEST(ToolEncode, RgbPngGetsIndicesInOrderOfFirstAppearance) {
  test::ScratchDir dir;
  const tool::Image indexed = TestPicture();
  // As RGB, with colours that are not DAC levels: they come back rounded to the nearest.
  tool::Image rgb = tool::ToRgbImage(indexed);
  // Pixel 0 was black like its neighbours. With red 1 it becomes a colour of its own, which takes
  // index 0 and moves black to index 1, although both round to the same DAC level.
  rgb.pixels[0] = 1;  // 8-bit 1 is 6-bit 0
  const std::string d = dir.path().string();
  ASSERT_EQ(tool::WritePng(d + "/rgb.png", rgb), "");
  int code = 0;
  std::string out = Tool("encode " + d + "/rgb.png " + d + "/pic --palette " + d + "/pal", &code);
  ASSERT_EQ(code, 0) << out;
  EXPECT_NE(out.find("rounded"), std::string::npos) << out;
  out = Tool("decode " + d + "/pic " + d + "/back.png --palette " + d + "/pal", &code);
  ASSERT_EQ(code, 0) << out;
  std::string error;
  const auto back = tool::ReadPng(d + "/back.png", error);
  ASSERT_TRUE(back) << error;
  std::map<uint32_t, int> firstSeen;
  for (std::size_t i = 0; i < kVisibleBytes; ++i) {
    const uint8_t* p = &rgb.pixels[i * 3];
    const uint32_t key = static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
    // The size is taken before the insertion, so a new colour gets the next free index: 0, 1, 2
    // and on. For a colour already in the map emplace changes nothing. The key is the 8-bit colour
    // before rounding.
    firstSeen.emplace(key, static_cast<int>(firstSeen.size()));
    ASSERT_EQ(back->pixels[i], firstSeen[key]) << i;
    const uint8_t* c = &back->palette[back->pixels[i] * 3u];
    for (int k = 0; k < 3; ++k) {
      // The expected value goes down to the nearest 6-bit level and up again, the same path that a
      // colour takes through encode and decode.
      ASSERT_EQ(c[k], vga::LevelTo8Bit(static_cast<uint8_t>((p[k] * 63 + 127) / 255))) << i;
    }
  }
  EXPECT_EQ(back->palette[0], 0) << "8-bit 1 rounds to the DAC's level 0";
}

// An RGBA PNG of rgb's colours, whose first `transparent` pixels have alpha 0; written by hand,
// since the tools write no alpha.
void WriteRgbaPng(const std::string& path, const tool::Image& rgb, int transparent) {
  // PNG rows before compression: one filter byte, then four bytes per pixel. The function returns
  // void because ASSERT_EQ needs that; a failure there leaves only this helper, and the calling
  // test goes on.
  std::vector<uint8_t> rows;
  for (int y = 0; y < rgb.height; ++y) {
    rows.push_back(0);  // no filter
    for (int x = 0; x < rgb.width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * rgb.width + x);
      rows.insert(rows.end(), {rgb.pixels[i * 3], rgb.pixels[i * 3 + 1], rgb.pixels[i * 3 + 2]});
      rows.push_back(static_cast<int>(i) < transparent ? 0 : 255);
    }
  }
  // compressBound gives the worst case for the buffer. compress then sets packedSize to the length
  // really used, and the buffer is cut to it before it becomes the IDAT data.
  uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
  std::vector<uint8_t> packed(packedSize);
  ASSERT_EQ(compress(packed.data(), &packedSize, rows.data(), static_cast<uLong>(rows.size())), Z_OK);
  packed.resize(packedSize);
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // A PNG chunk is a big-endian length, the type, the data and a CRC. The length counts the data
  // alone, but the CRC covers type and data, so those two are joined in body first.
  const auto chunk = [&file](const char* type, const std::vector<uint8_t>& data) {
    const auto be32 = [&file](uint32_t v) {
      for (int shift : {24, 16, 8, 0}) file.push_back(static_cast<uint8_t>(v >> shift));
    };
    be32(static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    file.insert(file.end(), body.begin(), body.end());
    be32(static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
  };
  const auto w = static_cast<uint32_t>(rgb.width);
  const auto h = static_cast<uint32_t>(rgb.height);
  // After width and height come 8 bits per sample and colour type 6, which is RGBA, then zeros for
  // the standard compression and filter methods and no interlacing.
  chunk("IHDR", {static_cast<uint8_t>(w >> 24), static_cast<uint8_t>(w >> 16), static_cast<uint8_t>(w >> 8),
                 static_cast<uint8_t>(w), static_cast<uint8_t>(h >> 24), static_cast<uint8_t>(h >> 16),
                 static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h), 8, 6, 0, 0, 0});
  chunk("IDAT", packed);
  chunk("IEND", {});
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the tool opens it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

TEST(ToolEncode, SaysWhatTransparentPixelsBecome) {
  test::ScratchDir dir;
  const std::string d = dir.path().string();
  const tool::Image rgb = tool::ToRgbImage(TestPicture());
  ASSERT_EQ(tool::WritePng(d + "/opaque.png", rgb), "");
  // 1,500 pixels are the first four rows and 220 pixels of the fifth. Their colours are the same
  // as in opaque.png, so only the alpha sets the two files apart.
  WriteRgbaPng(d + "/alpha.png", rgb, 1500);
  int code = 0;
  std::string out = Tool("encode " + d + "/opaque.png " + d + "/opaque", &code);
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(out.find("transparent"), std::string::npos) << out;
  out = Tool("encode " + d + "/alpha.png " + d + "/alpha", &code);
  ASSERT_EQ(code, 0) << out;
  EXPECT_NE(out.find("note: 1,500 pixels of the PNG are transparent or partly so; the intro has no transparency, so "
                     "each takes the colour stored under it"),
            std::string::npos)
      << out;
  EXPECT_EQ(ReadAll(d + "/alpha"), ReadAll(d + "/opaque")) << "the same picture as the opaque one";
}

TEST(ToolEncode, RefusesWhatIsNotAPicture) {
  test::ScratchDir dir;
  const std::string d = dir.path().string();
  tool::Image many;  // 257 colours
  many.width = 320;
  many.height = 200;
  many.pixels.resize(kVisibleBytes * 3);
  for (std::size_t i = 0; i < kVisibleBytes; ++i) {
    // The colours count from 0 to 256 with the low byte in red and the high byte in green. Number
    // 256 is (0, 1, 0), the one that goes over the limit.
    const std::size_t colour = i % 257;
    many.pixels[i * 3] = static_cast<uint8_t>(colour & 0xFF);
    many.pixels[i * 3 + 1] = static_cast<uint8_t>(colour >> 8);
  }
  ASSERT_EQ(tool::WritePng(d + "/many.png", many), "");
  tool::Image small = TestPicture();
  // Cutting the pixels to 160 x 200 keeps the image consistent, so WritePng accepts it and the
  // refusal has to come from encode.
  small.width = 160;
  small.pixels.resize(160 * 200);
  ASSERT_EQ(tool::WritePng(d + "/small.png", small), "");
  const struct {
    std::string args;
    const char* says;
  } cases[] = {
      {"encode " + d + "/many.png " + d + "/out", "more than 256 colours"},
      {"encode " + d + "/small.png " + d + "/out", "160x200"},
      {"encode " + d + "/missing.png " + d + "/out", "cannot open"},
      {"encode " + d + "/small.png", "give an input PNG and an output"},
      {"decode " + d + "/missing " + d + "/x.png", "no such file"},
      {"decode " + d + "/x " + d + "/x.png --palette " + d + "/missing", "cannot open"},
      {"inspect " + d + "/missing", "cannot open"},
      {"inspect --palette --picture " + d + "/x", "not both"},
  };
  // x has to exist before the commands run: in the decode case the missing palette must be the
  // only thing wrong. Its three bytes are an ordinary short picture.
  dir.Write("x", {1, 2, 3});
  for (const auto& c : cases) {
    int code = 0;
    const std::string out = Tool(c.args, &code);
    EXPECT_NE(code, 0) << c.args;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.args << "\n" << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << "one line: " << out;
  }
  // The refused encode commands that name an output must not leave a file there, not even an empty
  // one.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "out"));
}

// Separates what is only noted from what is refused. A picture that ends inside a run still
// decodes with exit code 0, while a read-only picture or a palette of 767 bytes named on the
// command line stops decode.
TEST(ToolDecode, ReadOnlyAndShortFilesAreExplained) {
  test::ScratchDir dir;
  const std::string d = dir.path().string();
  dir.Write("short", Bytes({0xFE, 0x05}));
  int code = 0;
  std::string out = Tool("decode " + d + "/short " + d + "/short.png", &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("note: the file ends inside a run: 5 pixels of 1Ah"), std::string::npos) << out;
  dir.Write("ro", Bytes({1, 2, 3}));
  chmod((dir.path() / "ro").c_str(), 0444);
  out = Tool("decode " + d + "/ro " + d + "/ro.png", &code);
  EXPECT_NE(code, 0);
  EXPECT_NE(out.find("read-only"), std::string::npos) << out;
  // inspect still succeeds on the file that decode refuses, and reports the runtime error that
  // goes with it.
  out = Tool("inspect " + d + "/ro", &code);
  EXPECT_EQ(code, 0);
  EXPECT_NE(out.find("runtime error 5"), std::string::npos) << out;
  dir.Write("p.pal", std::vector<uint8_t>(767, 1));
  out = Tool("decode " + d + "/short " + d + "/x.png --palette " + d + "/p.pal", &code);
  EXPECT_NE(code, 0);
  EXPECT_NE(out.find("767 bytes"), std::string::npos) << out;
}

// Without --palette, decode colours a picture with the data.000 in its folder, and says which.
TEST(ToolDecode, TakesThePaletteBesideThePictureAndSaysWhich) {
  // The folders cover a full data.000, none at all, and one of 700 bytes. The last two must give a
  // grey picture with exit code 0, unlike a short palette given with --palette, which is an error.
  test::ScratchDir with;
  test::ScratchDir without;
  test::ScratchDir shortOne;
  for (const auto* dir : {&with, &without, &shortOne}) {
    std::filesystem::copy_file(test::DefaultDataDir() / "data.002", dir->path() / "data.002");
  }
  std::filesystem::copy_file(test::DefaultDataDir() / "data.000", with.path() / "data.000");
  // Entry 200 starts at byte 600, within these 700 bytes, and holds 63, the brightest level. If
  // the short palette were used after all, the check for grey 200 below would fail.
  shortOne.Write("data.000", std::vector<uint8_t>(700, 63));
  const auto decode = [](const test::ScratchDir& dir, const std::string& more, int& code) {
    return Tool("decode " + (dir.path() / "data.002").string() + " " + (dir.path() / "out.png").string() + more, &code);
  };
  int code = 0;
  std::string out = decode(with, "", code);
  ASSERT_EQ(code, 0) << out;
  EXPECT_NE(out.find("note: coloured with '" + (with.path() / "data.000").string() + "', the palette beside it"),
            std::string::npos)
      << out;
  const std::string besides = ReadAll((with.path() / "out.png").string());
  out = decode(with, " --palette " + (with.path() / "data.000").string(), code);
  ASSERT_EQ(code, 0) << out;
  // Compares the PNG files byte for byte, so finding the palette by itself may change the note but
  // not the result.
  EXPECT_EQ(ReadAll((with.path() / "out.png").string()), besides) << "the same as --palette names it";

  for (const auto* dir : {&without, &shortOne}) {
    out = decode(*dir, "", code);
    ASSERT_EQ(code, 0) << out;
    EXPECT_NE(out.find(dir == &without ? "note: no palette beside it: index i is the grey level i"
                                       : "holds 700 bytes; a palette file needs 768"),
              std::string::npos)
        << out;
    std::string error;
    const auto image = tool::ReadPng((dir->path() / "out.png").string(), error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->palette[3 * 200], 200) << "grey";
  }
}

// Two files have the same 768 bytes, one under a known name and one not, so the report must say
// which clue decided. data.001 goes by its name although it is a single byte, and big has neither
// a known name nor a palette's size.
TEST(ToolInspect, TellsPalettesFromPicturesAndReportsEach) {
  test::ScratchDir dir;
  const std::string d = dir.path().string();
  std::vector<uint8_t> palette(768, 0);
  palette[5] = 40;
  dir.Write("data.000", palette);
  dir.Write("colours", palette);
  dir.Write("data.001", Bytes({0xFE}));
  dir.Write("big", Repeat({0xFE}, 250, 0xFF, {0xFA, 0x07}));
  int code = 0;
  std::string out = Tool("inspect " + d + "/data.000 " + d + "/colours " + d + "/data.001 " + d + "/big", &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("data.000: palette (by its name)"), std::string::npos) << out;
  EXPECT_NE(out.find("colours: palette (by its size"), std::string::npos) << out;
  // The one nonzero byte sets the length of the fade: 40 steps of 30 ms are 1,200 ms.
  EXPECT_NE(out.find("largest byte: 40, so each fade takes 40 steps: 1,200 ms"), std::string::npos) << out;
  EXPECT_NE(out.find("data.001: picture, 1 byte (by its name)"), std::string::npos) << out;
  EXPECT_NE(out.find("26 pixels of 1Ah"), std::string::npos) << out;
  EXPECT_NE(out.find("big: picture, 253 bytes"), std::string::npos) << out;
  EXPECT_NE(out.find("ok: exactly the 64,000 pixels"), std::string::npos) << out;
  // Forced the other way, the palette is read as a picture: 768 zero bytes are 768 pixels.
  out = Tool("inspect --picture " + d + "/data.000", &code);
  // None of the bytes is FEh, the 40 at offset 5 included, so each one is a literal pixel.
  EXPECT_NE(out.find("pixels decoded: 768"), std::string::npos) << out;
}

}  // namespace
