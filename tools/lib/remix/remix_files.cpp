// The remix from picture files: each decoded, the default set for the rest, libimagequant on one thread.
#include "lib/remix/remix_files.h"

#include <fcntl.h>
#include <omp.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lib/files/data_dir.h"
#include "lib/files/interrupt.h"
#include "lib/png/png_io.h"
#include "lib/remix/picture_file.h"
#include "lib/screen/storyboard.h"
#include "lib/text_format.h"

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
  if (paths.size() < pictures.size()) {
    const std::vector<DataFile> set = MakeDataSet();
    for (std::size_t i = 0; i < defaults.size() && i < set.size(); ++i) defaults[i] = set[i].bytes;
  }
  // libimagequant's k-means adds up each thread's share apart and then the shares, so its
  // palette would depend on how many threads the machine runs; on one it is the same everywhere,
  // and the same as the web page's build, which has no threads.
  omp_set_num_threads(1);
  return remix::Remix(pictures, options, defaults, error);
}

std::optional<std::vector<uint8_t>> PreviewPng(const remix::DataFiles& files, std::string& error) {
  const char* tmp = getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/intro-tool-remix-XXXXXX";
  if (!mkdtemp(folder.data())) {
    error = "cannot make a folder for the preview's run in " + Quoted(tmp && *tmp ? tmp : "/tmp") + ": " +
            std::strerror(errno);
    return std::nullopt;
  }
  // An interrupt waits until the folder is gone again; the run on the virtual clock is short.
  std::optional<Image> sheet;
  {
    DeferredInterrupts deferred;
    const std::vector<DataFile> named = NamedDataFiles(files);
    std::vector<std::string> made;
    for (const DataFile& f : named) {
      const std::string path = folder + "/" + f.name;
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0) {
        error = "cannot write " + Quoted(path) + " for the preview: " + std::strerror(errno);
        break;
      }
      made.push_back(path);
      std::size_t done = 0;
      while (done < f.bytes.size()) {
        const ssize_t n = write(fd, f.bytes.data() + done, f.bytes.size() - done);
        if (n <= 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      if (close(fd) != 0 || done < f.bytes.size()) {
        error = "cannot write " + Quoted(path) + " for the preview: " + std::strerror(errno ? errno : ENOSPC);
        break;
      }
    }
    DataDirectory data;
    if (error.empty() && data.Open(folder, error)) {
      StoryboardOptions options;
      options.dataDir = data.fd();
      options.every = platform::kTicksPerSecond;
      options.columns = 6;
      // The picture act: 28.8 s of waits and the melt.
      options.until = 29 * platform::kTicksPerSecond;
      options.title = "the remix's picture act, a frame every second";
      sheet = MakeStoryboard(options, error);
    }
    for (const std::string& path : made) unlink(path.c_str());
    rmdir(folder.c_str());
  }
  if (Interrupted()) EndByInterrupt();
  if (!sheet) return std::nullopt;
  return EncodePng(*sheet, 1, 1, error);
}

std::vector<DataFile> NamedDataFiles(const remix::DataFiles& files) {
  std::vector<DataFile> named;
  for (std::size_t i = 0; i < files.size(); ++i) named.push_back({"data.00" + std::to_string(i), files[i]});
  return named;
}

}  // namespace tool
