// The default data set written into a folder as one change: all of it, or none, and a user's own files kept.
#include "lib/data/data_set.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "gfx/rle_encode.h"
#include "lib/data/pictures.h"
#include "lib/files/input_file.h"
#include "lib/files/output_file.h"
#include "lib/text_format.h"

namespace tool {

std::vector<DataFile> MakeDataSet() {
  std::vector<DataFile> files;
  files.push_back({"data.000", MakePalette()});
  files.push_back({"data.001", EncodePicture(MakeTitlePicture())});
  files.push_back({"data.002", EncodePicture(MakeFigurePicture())});
  files.push_back({"data.003", EncodePicture(MakeSkullPicture())});
  return files;
}

std::string WriteDataSet(const std::string& dir, bool replace) {
  return WriteDataFiles(dir, MakeDataSet(), replace, "the default set");
}

std::string WriteDataFiles(const std::string& dir, const std::vector<DataFile>& files, bool replace,
                           const std::string& maker) {
  // The folders this call makes, removed again should it fail: a failed mkdata leaves the file
  // system as it found it.
  std::vector<std::filesystem::path> made;
  const auto undo = [&made](const std::string& error) {
    for (auto it = made.rbegin(); it != made.rend(); ++it) rmdir(it->c_str());
    return error;
  };
  std::filesystem::path folder;
  for (const auto& part : std::filesystem::path(dir)) {
    folder /= part;
    if (mkdir(folder.c_str(), 0777) == 0) {
      made.push_back(folder);
    } else if (struct stat st{}; errno != EEXIST || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return undo("cannot create directory " + Quoted(dir) + ": " + std::strerror(errno == EEXIST ? ENOTDIR : errno));
    }
  }
  // A user's own files are not overwritten unasked; those that already hold the same are kept.
  std::vector<std::string> own;
  std::vector<const DataFile*> wanted;
  for (const DataFile& f : files) {
    const std::string path = (std::filesystem::path(dir) / f.name).string();
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
      wanted.push_back(&f);
      continue;
    }
    // What is no regular file is nobody's data; writing it fails with its own message.
    if (!S_ISREG(st.st_mode)) {
      wanted.push_back(&f);
      continue;
    }
    std::string ignored;
    InputFile in;
    std::vector<uint8_t> bytes;
    const bool same = static_cast<std::size_t>(st.st_size) == f.bytes.size() && in.Open(path, ignored) &&
                      in.ReadUpTo(f.bytes.size(), bytes, ignored) && bytes == f.bytes;
    if (same) continue;
    if (!replace) own.push_back(path);
    wanted.push_back(&f);
  }
  if (!own.empty()) {
    return undo(own.size() == 1 ? Quoted(own.front()) + " differs from " + maker + ": give --force to replace it"
                                : Quoted(own.front()) + " and " + std::to_string(own.size() - 1) +
                                      " more differ from " + maker + ": give --force to replace them");
  }
  // All the files are complete before the first takes its name.
  std::vector<std::unique_ptr<OutputFile>> outputs;
  std::string error;
  for (const DataFile* f : wanted) {
    outputs.push_back(std::make_unique<OutputFile>());
    const std::string path = (std::filesystem::path(dir) / f->name).string();
    if (!outputs.back()->Open(path, error) || !outputs.back()->Write(f->bytes, error)) {
      outputs.clear();
      return undo(error);
    }
  }
  for (auto& out : outputs) {
    if (!out->Close(error)) {
      outputs.clear();
      return undo(error);
    }
  }
  for (auto& out : outputs) {
    if (!out->Commit(error)) return error;
  }
  return "";
}

}  // namespace tool
