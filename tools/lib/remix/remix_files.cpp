// The remix from picture files: each decoded, the default set for the rest, libimagequant on one thread.
#include "lib/remix/remix_files.h"

#include <omp.h>

#include "lib/remix/picture_file.h"

namespace tool {

std::optional<remix::Result> RemixPictureFiles(const std::vector<std::string>& paths, const remix::Options& options,
                                               std::string& error) {
  std::array<std::optional<remix::Picture>, 3> pictures;
  if (paths.size() > pictures.size()) {
    error = "takes at most three pictures, not " + std::to_string(paths.size());
    return std::nullopt;
  }
  for (std::size_t i = 0; i < paths.size(); ++i) {
    pictures[i] = ReadPictureFile(paths[i], error);
    if (!pictures[i]) return std::nullopt;
  }
  remix::DataFiles defaults;
  const std::vector<DataFile> set = MakeDataSet();
  for (std::size_t i = 0; i < defaults.size() && i < set.size(); ++i) defaults[i] = set[i].bytes;
  // libimagequant's k-means adds up each thread's share apart and then the shares, so its
  // palette would depend on how many threads the machine runs; on one it is the same everywhere,
  // and the same as the web page's build, which has no threads.
  omp_set_num_threads(1);
  return remix::Remix(pictures, options, defaults, error);
}

std::vector<DataFile> NamedDataFiles(const remix::DataFiles& files) {
  std::vector<DataFile> named;
  for (std::size_t i = 0; i < files.size(); ++i) named.push_back({"data.00" + std::to_string(i), files[i]});
  return named;
}

}  // namespace tool
