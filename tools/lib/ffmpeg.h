// ffmpeg as the encoder of videos: its command lines, the process, and the output fed through a pipe.
#pragma once

#include <stdio.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "lib/output.h"

namespace tool {

class OutputFile;

// The ffmpeg command line that encodes a video from raw RGB frames on its standard input;
// argv[0] is "ffmpeg", target what it writes, as FfmpegTarget names it. A part is a piece of
// the video that is joined to the others afterwards.
std::vector<std::string> FfmpegArguments(const OutputSettings& settings, const std::string& target, unsigned threads,
                                         bool part = false);

// The ffmpeg command line that joins the parts listed in an ffconcat file into target,
// without re-encoding, in the container of settings.
std::vector<std::string> FfmpegJoinArguments(const OutputSettings& settings, const std::string& list,
                                             const std::string& target);

// What ffmpeg is told to write for out: its hidden file by name, or, for a target written in
// place (a FIFO), its own standard output, which StartFfmpeg then points at out.
std::string FfmpegTarget(const OutputFile& out);

// Starts ffmpeg (process.h: tied to the tool, a process group of its own) with its standard
// input from inputFd, its standard output to out's descriptor when it writes in place, and
// its standard error into errors; the process id, or -1 and error.
pid_t StartFfmpeg(const std::vector<std::string>& args, int inputFd, const OutputFile* out, std::FILE* errors,
                  std::string& error);

// Waits for ffmpeg to end: empty when it succeeded, "interrupted" when an interrupt came first
// (ffmpeg is killed then), otherwise its exit status and last words.
std::string WaitFfmpeg(pid_t pid, std::FILE* errors);

// A file for ffmpeg's standard error, or nullptr and error; not inherited by other children.
std::FILE* FfmpegErrors(std::string& error);

// A video encoded by one ffmpeg that takes the frames through a pipe, into a hidden file beside
// the output that takes its name once complete. threads: for the encoder. Nothing, and error,
// if ffmpeg cannot be started.
std::unique_ptr<FrameOutput> OpenFfmpegOutput(const OutputSettings& settings, unsigned threads, bool part,
                                              std::string& error);

}  // namespace tool
