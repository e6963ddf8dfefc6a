// ffmpeg as the encoder of videos: its command lines, the process, and the output fed through a pipe.
#pragma once

#include <stdio.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "lib/output.h"

namespace tool {

// The ffmpeg command line that encodes a video from raw RGB frames on its standard input;
// argv[0] is "ffmpeg", target the file it writes. A part is a piece of the video that is
// joined to the others afterwards.
std::vector<std::string> FfmpegArguments(const OutputSettings& settings, const std::string& target, unsigned threads,
                                         bool part = false);

// The ffmpeg command line that joins the parts listed in an ffconcat file into target,
// without re-encoding, in the container of settings.
std::vector<std::string> FfmpegJoinArguments(const OutputSettings& settings, const std::string& list,
                                             const std::string& target);

// Starts ffmpeg with its standard input from inputFd (or /dev/null for -1) and its standard
// error into errors; the process id, or -1 and error.
pid_t SpawnFfmpeg(const std::vector<std::string>& args, int inputFd, std::FILE* errors, std::string& error);

// Waits for ffmpeg to end: empty when it succeeded, otherwise its exit status and last words.
std::string WaitFfmpeg(pid_t pid, std::FILE* errors);

// A video encoded by one ffmpeg that takes the frames through a pipe, into a hidden file beside
// the output that takes its name once complete. threads: for the encoder. Nothing, and error,
// if ffmpeg cannot be started.
std::unique_ptr<FrameOutput> OpenFfmpegOutput(const OutputSettings& settings, unsigned threads, bool part,
                                              std::string& error);

}  // namespace tool
