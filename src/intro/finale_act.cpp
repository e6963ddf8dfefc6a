// The finale act: melt, static, bar code, blinds and the last three lines.
#include "gfx/effects.h"
#include "gfx/font.h"
#include "gfx/palette.h"
#include "gfx/wipes.h"
#include "intro/acts.h"
#include "platform/runtime.h"

// Waits: 29,056 ms. Entries 240 and 241 are still white and purple from the greetings act.
void FinaleAct() {
  TypeText("GOTTA SHOOT SOME FX!", 0, 0);  // 800 ms
  Melt(1);                                 // the letters' top row streaks down to row 199
  Noise(128);                              // 6,400 ms: static over greys sliding down the palette
  Flash(15);                               // 2,280 ms
  SetColor(0, 0, 0, 0);                    // the palette shifts left colour 0 grey
  FillRows(0);                             // 1,000 ms
  SetColor(13, 0, 10, 40);
  SetColor(14, 0, 20, 50);
  SetColor(16, 0, 30, 60);
  SineDots(320, 16);  // dots on rows 0 and 1, the rest off-screen
  Delay(1000);
  SineDots(321, 14);
  Delay(1000);
  SineDots(322, 13);  // row 0 ends all colour 13: every pass hits the same row-0 pixels
  Delay(1000);
  StretchBars();  // 955 ms: the row-0 dots grow into bars down to row 190
  Delay(2000);
  Noise(10);  // 500 ms: the generator carries on, so the static is new
  SetColor(15, 63, 63, 63);
  SetColor(0, 0, 0, 0);
  FillRows(15);               // 1,000 ms
  Blinds();                   // 200 ms
  SetColor(240, 63, 63, 63);  // the noise turned the face and shadow colours grey
  SetColor(241, 40, 20, 40);
  Delay(2000);
  TypeText("  VIIVAKOODIT ON KIVOJA", 0, 3);  // 920 ms
  Delay(2000);
  ClearBand();
  PutText("    ZORBULANSIT EI OLE", 0, 3);
  Delay(2000);
  ClearBand();
  TypeText(" THE END IS NOT EVEN HERE", 0, 3);  // 1,000 ms
  Delay(3000);                                  // the line stays on screen into the switch to text mode
}
