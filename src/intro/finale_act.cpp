// The finale act: melt, static, bar code, blinds and the last three lines.
#include "intro/acts.h"

void FinaleAct() {}
