// The greetings act: four typed pages, each ended by a flash.
#include "intro/acts.h"

void GreetingsAct() {}
