// The greetings act: four typed pages, each ended by a flash.
#include "gfx/font.h"
#include "gfx/palette.h"
#include "gfx/wipes.h"
#include "intro/acts.h"
#include "platform/runtime.h"

// Waits: 43,600 ms, 40 ms for every character typed, spaces included. Entries 240 and 241
// stay white and purple for the finale's first line.
void GreetingsAct() {
  SetColor(kFaceColour, 63, 63, 63);
  SetColor(kShadowColour, 40, 20, 40);

  // Page 1, typed over the melted picture: 3,560 ms.
  TypeText(" GREETINGS TO ALL GROUPS", 0, 60);
  TypeText(" WORLDWIDE ESPECIALLY TO", 0, 80);
  TypeText("FINNISH GROUPS! YA ARE THE", 0, 100);
  TypeText("          BEST!", 0, 120);
  Delay(3000);
  Flash(15);  // 2,280 ms; pixels of colour 15 in the melted picture turn white at once

  // Page 2: 840 ms.
  TypeText("    EXCEPT ZORBULANS!", 0, 90);
  Delay(2000);
  Flash(0);  // no pixel holds 0 now, so the white covers the page row by row

  // Page 3: 2,400 ms, then the last line 2 seconds later near the bottom, 880 ms.
  TypeText(" JUX- THIS IS A REQUESTED", 0, 10);
  TypeText("      INTRO, SO DO NOT", 0, 30);
  TypeText("      PANIC..", 0, 50);
  Delay(2000);
  TypeText("..................NOT!", 0, 170);
  Delay(3000);
  Flash(15);

  // Page 4 in two halves: 4,720 ms, a 3 second hold, 4,080 ms.
  TypeText("SORRY GUYS, BUT THIS IS A", 0, 0);
  TypeText("TYPICAL ZORBULANS INTRO..", 0, 20);
  TypeText("AN INTRO WITHOUT EFFECTS!", 0, 40);
  TypeText("ONLY A WRITER WRITING", 0, 60);
  TypeText("PURE SHIT OF ZORBULANZ", 0, 80);
  Delay(3000);
  TypeText("GAH. WE ARE KINDA ELITES", 0, 100);
  TypeText("     COZ WE TRADE A LOT!!", 0, 120);
  TypeText("     WE ARE IN MANY VKT", 0, 140);
  TypeText("     BOARDS!", 0, 160);
  TypeText("BY: ZORBULANS/1994", 0, 180);
  Delay(5000);
  Flash(0);  // the screen ends all colour 0, and entries 0 and 15 are both black
}
