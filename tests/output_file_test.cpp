// Where the tools' outputs go and how their messages show names: ResolveOutput, OutputFile, Quoted.
#include "lib/files/output_file.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "lib/files/temp_file.h"
#include "lib/text_format.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(Quoted, EscapesWhatATerminalWouldTakeForAControl) {
  const struct {
    std::string name;
    std::string quoted;
  } cases[] = {
      {"plain.png", "'plain.png'"},
      {"two words", "'two words'"},
      {"a\nb", "'a\\nb'"},
      {"tab\there\r", "'tab\\there\\r'"},
      {"\x1b[31mred", "'\\e[31mred'"},
      {std::string("nul\0x", 5), "'nul\\x00x'"},
      {"bell\a del\x7f", "'bell\\x07 del\\x7F'"},
      {"back\\slash", "'back\\\\slash'"},
      {"it's", "'it's'"},
      {"\xC3\xA4l\xC3\xA4m\xC3\xA4 \xE2\x94\x80 \xF0\x9F\x8E\xB5",
       "'\xC3\xA4l\xC3\xA4m\xC3\xA4 \xE2\x94\x80 \xF0\x9F\x8E\xB5'"},
      {"\xC2\x9B"
       "2J",
       "'\\xC2\\x9B2J'"},          // U+009B, the C1 control sequence introducer
      {"\xC2\xA0", "'\xC2\xA0'"},  // U+00A0 is no control
      {"latin1 \xE4", "'latin1 \\xE4'"},
      {"cut \xE2\x94", "'cut \\xE2\\x94'"},
      {"overlong \xC0\xAF", "'overlong \\xC0\\xAF'"},
      {"surrogate \xED\xA0\x80", "'surrogate \\xED\\xA0\\x80'"},
      {"past U+10FFFF \xF4\x90\x80\x80", "'past U+10FFFF \\xF4\\x90\\x80\\x80'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tool::Quoted(c.name), c.quoted) << c.quoted;
    const std::string printable = tool::Printable(c.name);
    for (unsigned char ch : printable) EXPECT_TRUE(ch >= 0x20 && ch != 0x7F) << c.quoted;
  }
  EXPECT_EQ(tool::Printable("back\\slash"), "back\\slash") << "only a quoted name doubles its backslashes";
}

// A socket file at path, its listener left open by the caller.
int BindSocket(const fs::path& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? fd : -1;
}

TEST(ResolveOutput, EachKindOfTargetGoesWhereItShould) {
  test::ScratchDir dir;
  const fs::path d = dir.path();
  chmod(dir.Write("file", {1}).c_str(), 0640);
  fs::create_directory(d / "folder");
  mkfifo((d / "fifo").c_str(), 0644);
  const int listener = BindSocket(d / "socket");
  ASSERT_GE(listener, 0);
  fs::create_symlink("file", d / "link");
  fs::create_symlink("link", d / "link-to-link");
  fs::create_symlink("missing", d / "dangling");
  fs::create_symlink("dangling", d / "link-to-dangling");
  fs::create_symlink("no-folder/missing", d / "dangling-in-no-folder");
  fs::create_symlink("loop", d / "loop");
  fs::create_symlink("/dev/null", d / "to-device");
  using Kind = tool::OutputTarget::Kind;
  const struct {
    std::string target;
    bool ok;
    Kind kind;
    std::string path;  // where the output lands, or part of the error
    bool exists;
  } cases[] = {
      {(d / "file").string(), true, Kind::kReplace, (d / "file").string(), true},
      {(d / "new").string(), true, Kind::kReplace, (d / "new").string(), false},
      // Through the links, so that the link stays and the file it names is replaced.
      {(d / "link").string(), true, Kind::kReplace, (d / "file").string(), true},
      {(d / "link-to-link").string(), true, Kind::kReplace, (d / "file").string(), true},
      {(d / "fifo").string(), true, Kind::kInPlace, (d / "fifo").string(), false},
      {"/dev/null", true, Kind::kInPlace, "/dev/null", false},
      {(d / "to-device").string(), true, Kind::kInPlace, "/dev/null", false},
      {"-", true, Kind::kDescriptor, "", false},
      {"/dev/stdout", true, Kind::kDescriptor, "", false},
      {"/proc/self/fd/2", true, Kind::kDescriptor, "", false},
      {(d / "folder").string(), false, Kind::kReplace, "it is a directory", false},
      {(d / "socket").string(), false, Kind::kReplace, "it is a socket", false},
      {(d / "loop").string(), false, Kind::kReplace, "Too many levels of symbolic links", false},
      // A link to nothing is not written through, as cp will not: it would make a file where
      // whoever put the link there chose.
      {(d / "dangling").string(), false, Kind::kReplace, "a symbolic link to 'missing', which does not exist", false},
      {(d / "link-to-dangling").string(), false, Kind::kReplace, "to 'missing', which does not exist", false},
      {(d / "dangling-in-no-folder").string(), false, Kind::kReplace, "to 'no-folder/missing', which does not exist",
       false},
      {(d / "file" / "below").string(), false, Kind::kReplace, "Not a directory", false},
      {"", false, Kind::kReplace, "empty name", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    tool::OutputTarget resolved;
    std::string error;
    ASSERT_EQ(tool::ResolveOutput(c.target, resolved, error), c.ok) << error;
    if (!c.ok) {
      EXPECT_NE(error.find(c.path), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(resolved.kind, c.kind);
    if (c.kind != Kind::kDescriptor) {
      EXPECT_EQ(resolved.path, c.path);
    }
    EXPECT_EQ(resolved.exists, c.exists);
    if (c.exists) {
      EXPECT_EQ(resolved.mode, 0640u);
    }
  }
  tool::OutputTarget resolved;
  std::string error;
  ASSERT_TRUE(tool::ResolveOutput("/proc/self/fd/2", resolved, error));
  EXPECT_EQ(resolved.descriptor, 2);
  close(listener);
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::size_t Entries(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// INTRO_TOOL_NAMED_TEMP set for one scope: the hidden files of a file system without unnamed ones.
class NamedTemporaries {
 public:
  NamedTemporaries() { setenv("INTRO_TOOL_NAMED_TEMP", "1", 1); }
  ~NamedTemporaries() { unsetenv("INTRO_TOOL_NAMED_TEMP"); }
};

TEST(OutputFile, ReplacesOnlyByTheRenameAndKeepsThePermissions) {
  // A file with no name until it is complete, or where there are none, a hidden one beside it.
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "hidden file" : "unnamed file");
    std::unique_ptr<NamedTemporaries> mode = named ? std::make_unique<NamedTemporaries>() : nullptr;
    test::ScratchDir dir;
    const fs::path target = dir.Write("out", {'o', 'l', 'd'});
    chmod(target.c_str(), 0604);
    const std::vector<uint8_t> bytes = {'n', 'e', 'w'};
    std::string error;

    // Abandoned, in the middle or by going out of scope: the old file, and nothing beside it.
    for (bool explicitly : {true, false}) {
      tool::OutputFile out;
      ASSERT_TRUE(out.Open(target.string(), error)) << error;
      ASSERT_FALSE(out.hiddenPath().empty());
      EXPECT_EQ(fs::path(out.folder()), target.parent_path()) << "beside the target";
      ASSERT_TRUE(out.Write(bytes, error)) << error;
      // Another library opens it by that name and reads what was written.
      EXPECT_EQ(Read(out.hiddenPath()), "new");
      EXPECT_EQ(Read(target), "old") << "nothing is replaced before the commit";
      EXPECT_EQ(Entries(dir.path()), named ? 2u : 1u) << "a name for the file only where it has to have one";
      if (explicitly) out.Abandon();
    }
    EXPECT_EQ(Read(target), "old");
    EXPECT_EQ(Entries(dir.path()), 1u) << "no hidden file left";

    tool::OutputFile out;
    ASSERT_TRUE(out.Open(target.string(), error)) << error;
    ASSERT_TRUE(out.Write(bytes, error)) << error;
    ASSERT_TRUE(out.Commit(error)) << error;
    EXPECT_EQ(Read(target), "new");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, static_cast<fs::perms>(0604));
    EXPECT_EQ(Entries(dir.path()), 1u);

    // A new file gets what any new file would: 0666 less the umask.
    const mode_t mask = umask(022);
    ASSERT_TRUE(tool::WriteOutputFile((dir.path() / "fresh").string(), bytes, error)) << error;
    umask(mask);
    EXPECT_EQ(Read(dir.path() / "fresh"), "new");
    EXPECT_EQ(fs::status(dir.path() / "fresh").permissions() & fs::perms::all, static_cast<fs::perms>(0644));
    EXPECT_EQ(Entries(dir.path()), 2u);
  }
}

TEST(OutputFile, ANameTakenWhileItIsWrittenIsReplacedOnlyByAFile) {
  // The name was free when the output began; by its end a file is there (replaced, as one
  // that was there from the start), or a folder (left alone, and the output fails).
  for (bool folder : {false, true}) {
    test::ScratchDir dir;
    const fs::path target = dir.path() / "late";
    tool::OutputFile out;
    std::string error;
    ASSERT_TRUE(out.Open(target.string(), error)) << error;
    ASSERT_TRUE(out.Write(std::vector<uint8_t>{'n', 'e', 'w'}, error)) << error;
    if (folder) {
      fs::create_directory(target);
    } else {
      dir.Write("late", {'o', 't', 'h', 'e', 'r'});
    }
    EXPECT_EQ(out.Commit(error), !folder) << error;
    if (folder) {
      EXPECT_TRUE(fs::is_directory(target));
      EXPECT_NE(error.find("it is a directory"), std::string::npos) << error;
    } else {
      EXPECT_EQ(Read(target), "new");
    }
    EXPECT_EQ(Entries(dir.path()), 1u) << "nothing else left";
  }
}

TEST(OwnedFolder, OnlyFoldersNoLiveProcessHoldsAreTakenForAbandoned) {
  test::ScratchDir dir;
  const fs::path d = dir.path();
  const std::string target = (d / "00000.png").string();
  // One in use (held by this process), one a killed capture left with its frames, one with
  // something else in it, and one whose name only looks alike.
  tool::OwnedFolder live;
  int why = 0;
  ASSERT_TRUE(live.Create(target, "frames", why)) << std::strerror(why);
  EXPECT_EQ(fs::path(live.path()).filename().string().rfind(".00000.png.frames.", 0), 0u) << live.path();
  fs::create_directory(d / ".00000.png.frames.Ab3dE9");
  dir.Write(".00000.png.frames.Ab3dE9/17", {1});
  dir.Write(".00000.png.frames.Ab3dE9/18", {2});
  fs::create_directory(d / ".00000.png.frames.keepMe");
  dir.Write(".00000.png.frames.keepMe/17", {1});
  dir.Write(".00000.png.frames.keepMe/notes.txt", {1});
  fs::create_directory(d / ".00000.png.frames.toolong1");
  fs::create_symlink(live.path(), d / ".00000.png.frames.Link12");
  tool::RemoveAbandonedFolders(target, "frames");
  EXPECT_TRUE(fs::is_directory(live.path())) << "the live one stays";
  EXPECT_FALSE(fs::exists(d / ".00000.png.frames.Ab3dE9")) << "the abandoned one goes";
  EXPECT_TRUE(fs::exists(d / ".00000.png.frames.keepMe/notes.txt")) << "what is not ours stays";
  EXPECT_TRUE(fs::exists(d / ".00000.png.frames.keepMe/17"));
  EXPECT_TRUE(fs::is_directory(d / ".00000.png.frames.toolong1"));
  EXPECT_TRUE(fs::is_symlink(d / ".00000.png.frames.Link12")) << "a link is no folder of ours";
  // Once its maker lets go (as a process that ends does), it is abandoned too.
  const std::string path = live.path();
  live.Release();
  tool::RemoveAbandonedFolders(target, "frames");
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
