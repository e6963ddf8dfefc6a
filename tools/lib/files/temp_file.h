// Hidden folders beside an output, where its pieces are made before the output takes its name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tool {

// A hidden folder ".NAME.TAG.XXXXXX" in target's folder, made the way mkdtemp makes one, and
// owned: an exclusive flock on it is held by an open descriptor for as long as the process
// that made it (and the workers it forks, which share the descriptor) lives. However that
// process ends, even by SIGKILL, the lock goes with it, so that RemoveAbandonedFolders can
// tell a folder nobody is writing any more from one in use.
class OwnedFolder {
 public:
  OwnedFolder() = default;
  ~OwnedFolder();
  OwnedFolder(const OwnedFolder&) = delete;
  OwnedFolder& operator=(const OwnedFolder&) = delete;

  // Makes the folder; false, and the errno in why, if it cannot be made.
  bool Create(const std::string& target, std::string_view tag, int& why);
  const std::string& path() const { return path_; }
  // Lets go of the lock (once the folder is gone).
  void Release();

 private:
  std::string path_;
  int lock_ = -1;
};

// Removes the folders that OwnedFolder made beside target for tag and that no live process
// owns any more: a capture killed outright leaves its frames there, and the next one to the
// same target takes them away. Only folders of this user, of that name, holding nothing but
// pieces named by their numbers, go; anything else stays as it is. Where the file system has
// no such locks, nothing is removed.
void RemoveAbandonedFolders(const std::string& target, std::string_view tag);

}  // namespace tool
