// The terminal back end's output: every text attribute as the SGR sequence that shows it on
// terminals of 16, 8 and no colours, and the code page's characters in other character sets.
#include "platform/terminal/terminal_screen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/cp437.h"

namespace {

TEST(TerminalScreen, AttributesBecomeTheirAnsiColours) {
  // The VGA numbers its colours blue-green-red from bit 0, ANSI red-green-blue: each of the
  // sixteen foregrounds, the backgrounds (black set too, as the VGA shows it), and the blink bit.
  const struct {
    uint8_t attr;
    const char* sgr;
  } cases[] = {
      {0x00, "\x1b[0;30;40m"},   {0x01, "\x1b[0;34;40m"},   {0x02, "\x1b[0;32;40m"},   {0x03, "\x1b[0;36;40m"},
      {0x04, "\x1b[0;31;40m"},   {0x05, "\x1b[0;35;40m"},   {0x06, "\x1b[0;33;40m"},   {0x07, "\x1b[0;37;40m"},
      {0x08, "\x1b[0;90;40m"},   {0x09, "\x1b[0;94;40m"},   {0x0A, "\x1b[0;92;40m"},   {0x0B, "\x1b[0;96;40m"},
      {0x0C, "\x1b[0;91;40m"},   {0x0D, "\x1b[0;95;40m"},   {0x0E, "\x1b[0;93;40m"},   {0x0F, "\x1b[0;97;40m"},
      {0x1F, "\x1b[0;97;44m"},   {0x2E, "\x1b[0;93;42m"},   {0x47, "\x1b[0;37;41m"},   {0x63, "\x1b[0;36;43m"},
      {0x70, "\x1b[0;30;47m"},   {0x8C, "\x1b[0;91;40;5m"}, {0x8E, "\x1b[0;93;40;5m"}, {0x9B, "\x1b[0;96;44;5m"},
      {0xF0, "\x1b[0;30;47;5m"}, {0x5D, "\x1b[0;95;45m"},   {0x3A, "\x1b[0;92;46m"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::SgrForAttribute(c.attr), c.sgr) << std::hex << int(c.attr);
}

TEST(TerminalScreen, FewerColoursShowBrightAsBoldAndNoneShowNoColour) {
  const struct {
    uint8_t attr;
    int colours;
    const char* sgr;
  } cases[] = {
      {0x0E, 8, "\x1b[0;1;33;40m"},   {0x03, 8, "\x1b[0;36;40m"}, {0x1F, 8, "\x1b[0;1;37;44m"},
      {0x8C, 8, "\x1b[0;1;31;40;5m"}, {0x0E, 0, "\x1b[0m"},       {0x47, 0, "\x1b[0m"},
      {0x8E, 0, "\x1b[0;5m"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::SgrForAttribute(c.attr, c.colours), c.sgr) << std::hex << int(c.attr) << " " << c.colours;
  }
}

TEST(TerminalScreen, CodePageCharactersInTheLocalesCharacterSet) {
  // ä (84h) and φ (EDh) are the closing message's; ☺ (01h) and ░ (B0h) have no Latin-1 form.
  const struct {
    const char* codeset;
    uint8_t ch;
    std::string want;
  } cases[] = {
      {"UTF-8", 0x84, "\xC3\xA4"},   {"UTF-8", 0xED, "\xCF\x86"},   {"UTF-8", 0x01, "\xE2\x98\xBA"},
      {"ISO-8859-1", 0x84, "\xE4"},  {"ISO-8859-1", 0xED, "o"},     {"ISO-8859-1", 0x01, "o"},
      {"ISO-8859-1", 0xB0, ":"},     {"ISO-8859-7", 0xED, "\xF6"},  {"ISO-8859-7", 0x84, "a"},
      {"ANSI_X3.4-1968", 0x84, "a"}, {"ANSI_X3.4-1968", 0xED, "o"}, {"ANSI_X3.4-1968", 0xC4, "-"},
      {"ANSI_X3.4-1968", 0x00, " "}, {"ANSI_X3.4-1968", 0x7F, "^"}, {"no-such-codeset", 0x8E, "A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::Cp437In(c.codeset)[c.ch], c.want) << c.codeset << " " << std::hex << int(c.ch);
  }
  // In ASCII every character is one printable byte, and ASCII's own printable ones stay.
  const auto ascii = platform::Cp437In("ANSI_X3.4-1968");
  for (int ch = 0; ch < 256; ++ch) {
    ASSERT_EQ(ascii[ch].size(), 1u) << ch;
    EXPECT_TRUE(ascii[ch][0] >= 0x20 && ascii[ch][0] < 0x7F) << ch;
    if (ch >= 0x20 && ch < 0x7F) {
      EXPECT_EQ(ascii[ch][0], ch);
    }
    EXPECT_EQ(ascii[ch][0], platform::Cp437ToAscii(static_cast<uint8_t>(ch))) << ch;
  }
}

}  // namespace
