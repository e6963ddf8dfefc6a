// The terminal back end's colours: every text attribute as the SGR sequence that shows it.
#include "platform/terminal/terminal_screen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(TerminalScreen, AttributesBecomeTheirAnsiColours) {
  // The VGA numbers its colours blue-green-red from bit 0, ANSI red-green-blue: each of the
  // sixteen foregrounds, the backgrounds, and the blink bit.
  const struct {
    uint8_t attr;
    const char* sgr;
  } cases[] = {
      {0x00, "\x1b[0;30m"},      {0x01, "\x1b[0;34m"},    {0x02, "\x1b[0;32m"},    {0x03, "\x1b[0;36m"},
      {0x04, "\x1b[0;31m"},      {0x05, "\x1b[0;35m"},    {0x06, "\x1b[0;33m"},    {0x07, "\x1b[0;37m"},
      {0x08, "\x1b[0;90m"},      {0x09, "\x1b[0;94m"},    {0x0A, "\x1b[0;92m"},    {0x0B, "\x1b[0;96m"},
      {0x0C, "\x1b[0;91m"},      {0x0D, "\x1b[0;95m"},    {0x0E, "\x1b[0;93m"},    {0x0F, "\x1b[0;97m"},
      {0x1F, "\x1b[0;97;44m"},   {0x2E, "\x1b[0;93;42m"}, {0x47, "\x1b[0;37;41m"}, {0x63, "\x1b[0;36;43m"},
      {0x70, "\x1b[0;30;47m"},   {0x8C, "\x1b[0;91;5m"},  {0x8E, "\x1b[0;93;5m"},  {0x9B, "\x1b[0;96;44;5m"},
      {0xF0, "\x1b[0;30;47;5m"}, {0x5D, "\x1b[0;95;45m"}, {0x3A, "\x1b[0;92;46m"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::SgrForAttribute(c.attr), c.sgr) << std::hex << int(c.attr);
}

}  // namespace
