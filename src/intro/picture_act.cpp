// The picture act: palette, three pictures, fades, grey ramps, red highlights and a melt.
#include "gfx/fades.h"
#include "gfx/palette.h"
#include "gfx/picture.h"
#include "gfx/wipes.h"
#include "intro/acts.h"
#include "platform/runtime.h"

// Waits: 25,001 ms plus two fades of 30 ms a level up to the palette's highest byte.
void PictureAct() {
  LoadPalette("data.000");  // the mode switch left colour 0 everywhere: the screen shows entry 0
  BlackPalette();
  LoadPicture("data.001");  // drawn under a black palette, not yet visible
  FadeIn(30);
  Delay(4000);
  FadeOut(30);              // leaves every component at level 1 or 0
  LoadPicture("data.002");  // decoded over picture 1 under the near-black palette
  BlackPalette();
  for (uint8_t a = 1; a <= 15; ++a) GreyRamp(a, 63, 40, 20);  // 7,200 ms: each colour flashes and dims
  Delay(4000);
  GreyRamp(0, 0, 40, 20);   // 820 ms: the background comes up to grey 40 and swallows picture 2
  LoadPicture("data.003");  // only its colours 16 to 255 show, as black
  for (uint8_t a = 1; a <= 13; ++a) GreyRamp(a, 0, 13, 30);  // 5,460 ms: picture 3 in dark grey
  Delay(500);
  GreyRamp(0, 40, 0, 20);  // 820 ms: the background goes black, colours 14 and 15 stay grey 40
  SetColor(10, 63, 0, 0);
  Delay(100);
  SetColor(12, 63, 0, 0);
  Delay(100);
  SetColor(13, 63, 0, 0);
  Delay(2000);
  Melt(1);
}
