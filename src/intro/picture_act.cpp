// The picture act: palette, three pictures, fades, grey ramps, red highlights and a melt.
#include "intro/acts.h"

void PictureAct() {}
