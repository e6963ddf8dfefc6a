// The remix from picture files to a data set: what intro-tool remix, its tests and its benchmarks share.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lib/data/data_set.h"
#include "lib/remix/core/remix.h"

namespace tool {

// Reads up to three picture files (picture_file.h) and remixes them, the default data set
// filling in for those not given. Nothing, and error (one line), when a file cannot be read or
// the remix fails.
std::optional<remix::Result> RemixPictureFiles(const std::vector<std::string>& paths, const remix::Options& options,
                                               std::string& error);

// A storyboard (storyboard.h) of the picture act as the data set plays it, a thumbnail a second,
// as the bytes of a PNG. The run reads the files from a private folder of the system's
// temporary directory, which is gone again before this returns, interrupted or not.
std::optional<std::vector<uint8_t>> PreviewPng(const remix::DataFiles& files, std::string& error);

// The remix's four files, named data.000 to data.003.
std::vector<DataFile> NamedDataFiles(const remix::DataFiles& files);

}  // namespace tool
