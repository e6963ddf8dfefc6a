// The web back end: the intro in a web page, compiled to WebAssembly, on the page's own clock.
//
// Supplies: ServeWebPage, which hands the program's entry to the page; the page (page/) then
//   plays it through the functions exported here: on the browser's clock in real time, or on
//   the virtual clock (the whole run at once, or stopped at a still), from the default data
//   set or the user's own files; the picture on a canvas, scaled sharply to 4:3 in black bars;
//   the closing text screen in the VGA console font; the break key; playing again; for a
//   real-time run, the core's transport (pause, seeks, steps, speed, where the run stands), and
//   display memory and the DAC for the page's look inside.
// Depends on: the core (its transport for real-time runs); emscripten (ASYNCIFY for the blocking waits and for reads of the
//   user's own files, its file system for the data files, with page_files.js for the user's,
//   JavaScript exceptions for the program's exit); the page's JavaScript.
// Limits: the page presents at most once a display frame (requestAnimationFrame), and not at
//   all while the tab is hidden; the waits are the browser's timers, spun out for the last
//   stretch; a tab in the background wakes at most once a second, and the run then catches
//   up with its schedule (FIDELITY.md); a read of the user's file that needs a slice not yet
//   read waits for the browser to read it, a megabyte at a time.
#pragma once

namespace platform {

// Called once by the web program's main: the entry every play of the page runs. The page
// calls the exported functions (web_page.cpp) from then on; main returns and the module stays.
void ServeWebPage(void (*entry)());

}  // namespace platform
