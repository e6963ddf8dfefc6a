// The default data set as files: the palette and the three encoded pictures, and the one call that writes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tool {

struct DataFile {
  std::string name;  // "data.000" to "data.003"
  std::vector<uint8_t> bytes;
};

// The palette and the three encoded pictures (pictures.h), in file order.
std::vector<DataFile> MakeDataSet();

// Writes the data set into dir, creating it (and its parents) if missing. A data file already
// there that differs from the default set is someone's own and is replaced only with replace;
// one that is the same is left as it is. Every file is complete before the first takes its
// name, and a failure leaves dir as it was: the folders made go again. Returns an error
// message naming the path that failed, or an empty string.
std::string WriteDataSet(const std::string& dir, bool replace = false);

// The same for any data set: files, made by what (the default set, the remix), named in the
// message about a data file of dir that differs from its own.
std::string WriteDataFiles(const std::string& dir, const std::vector<DataFile>& files, bool replace,
                           const std::string& maker);

}  // namespace tool
