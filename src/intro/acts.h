// The intro sequence: the entry, the timeline's three acts and the closing text screen.
#pragma once

// The program's whole life: start-up, mode 13h, the timeline, mode 03h, the closing message,
// Halt(0). Run through platform::RunProgram.
void IntroMain();

// The timeline: the three acts back to back.
void RunIntro();
void PictureAct();
void GreetingsAct();
void FinaleAct();

// The closing message in yellow and cyan on the 80x25 text screen.
void ShowEndScreen();
