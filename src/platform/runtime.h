// Runtime services the intro relies on: delay, random numbers, data files, colour console, exit.
#pragma once

#include <cstdint>
#include <string_view>

// Where a check was made: the source file and line of the call, filled in by the compiler as
// a default argument, so each IoCheck site is told apart. (Not std::source_location, which
// some C++20 libraries still lack.)
struct CodeSite {
  const char* file;
  unsigned line;
  static constexpr CodeSite Current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    return CodeSite{file, line};
  }
};

// Called by every effect at its pacing points; blocks ms milliseconds of timeline time.
// The only pacing point of the system besides PaceDisplayFrame.
void Delay(uint16_t ms);

// Called by Melt after each pass: one 70.086 Hz display frame of timeline time, so the
// smear stays visible; takes no time where the run is not paced by the display (traces).
void PaceDisplayFrame();

// Called by Noise: 0 to n - 1 from the fixed-seed linear congruential generator.
uint16_t Random(uint16_t n);

// "a" to "z" become "A" to "Z"; every other byte is returned unchanged.
uint8_t UpCase(uint8_t ch);

// A data file, opened either as a block file (read and write access, for its size and
// whole-block reads) or as a byte stream (read-only, buffered). The system fetched the stream
// in 128-byte records; a host read of 64 records at once returns the same bytes in the same
// order with a sixty-fourth of the system calls.
struct FileHandle {
  int fd = -1;
  uint8_t buffer[64 * 128];
  int bufferLength = 0;
  int bufferPos = 0;
  // The stream has met the end of the file; from then on it gives 1Ah without asking again.
  bool atEnd = false;
};

// Each operation records its outcome; IoCheck, which must follow every one, ends the
// program with the runtime error if it failed. After a failure later operations do nothing.
void OpenBlockFile(FileHandle& file, const char* name);
int32_t BlockFileSize(FileHandle& file);
void ReadBlock(FileHandle& file, void* buffer, uint16_t count);
void OpenByteStream(FileHandle& file, const char* name);
// Past the end of the file: 1Ah, with no error and no advance.
uint8_t ReadStreamByte(FileHandle& file);
void CloseFile(FileHandle& file);
// The location of the call site goes into the message, so each check is told apart.
void IoCheck(CodeSite site = CodeSite::Current());

// Writes "Runtime error NNN at SSSS:OOOO." CR LF to standard output and exits with code.
[[noreturn]] void RunError(uint8_t code, CodeSite site = CodeSite::Current());

// foreground := c and 0Fh, blink when c > 15; the background stays.
void TextColor(uint8_t c);
// Called by the end screen: text (code page 437 bytes) at the cursor, then a line break.
void WriteLine(std::string_view text = {});

// Ends the program with that exit code; the display mode stays as it is.
[[noreturn]] void Halt(int code);

// Called by RunIntro before each act; only tools that label time look at it.
void ActStarted(std::string_view name);

namespace platform {

// The break key (Ctrl-Break, Ctrl+C, SIGINT) sets this; the console acts on it.
bool BreakPending();

// The seed of Random, for tests that check the sequence from a known point.
uint32_t RandomSeed();

// How Linux errors become the system's error numbers; see runtime.cpp for the table.
uint8_t ErrorNumberFor(int errnoValue);

}  // namespace platform
