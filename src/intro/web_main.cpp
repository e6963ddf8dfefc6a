// The intro in a web page: the program's entry handed to the page, which plays it when it likes.
#include "intro/acts.h"
#include "platform/web/web_page.h"

int main() { platform::ServeWebPage(&IntroMain); }
