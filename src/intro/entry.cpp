// Program entry: mode 13h, the timeline, then the closing message in text mode.
#include <cstring>

#include "gfx/palette.h"
#include "intro/acts.h"
#include "platform/runtime.h"
#include "platform/vga.h"

void RunIntro() {
  ActStarted("picture");
  PictureAct();
  ActStarted("greetings");
  GreetingsAct();
  ActStarted("finale");
  FinaleAct();
}

void ShowEndScreen() {
  TextColor(14);
  WriteLine();
  WriteLine();
  WriteLine();
  WriteLine("El\x84m\x84 On Kuin Kurkku - Yhten\x84 P\x84iv\x84n\x84 Se On Salaatissasi...");
  WriteLine("                       Ja Seuraavana Perseess\x84si...");
  WriteLine();
  TextColor(3);
  WriteLine("     Call To BRAXOLUND(WHQ)DRAVENHOLTZ(DIST)QUELLMARK/NUV(DIST) For QJ!");
  WriteLine();
  TextColor(14);
  WriteLine("           CODE/DESIGN/GRAPHIX/+KAKKAA BY MURVEK/QJ!");
  WriteLine();
  TextColor(3);
  WriteLine("    Welcome To The Group VUPO \xED Joined 27.11.1994 ....TERVESKEL!");
  WriteLine();
}

void IntroMain() {
  // Global storage starts zeroed; the runtime has already cleared its own.
  std::memset(LoadedPalette, 0, sizeof LoadedPalette);
  std::memset(ReadBack, 0, sizeof ReadBack);
  SetVideoMode(vga::kModeGraphics);
  RunIntro();
  SetVideoMode(vga::kModeText);
  ShowEndScreen();
  Halt(0);
}
