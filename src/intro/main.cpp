// The intro program: no arguments, no input; plays the timeline and exits.
#include "intro/acts.h"
#include "platform/app/app.h"

int main() { return platform::RunIntroApplication(&IntroMain); }
