// A simulated player's image as the user keeps it: reached through a symbolic or a hard link,
// made read-only by its mode, in a folder the user may not write. Every command that writes
// changes that very file (replaced beside its target with its mode kept, or written in place
// where hard links share it) or refuses with the reason; every command that only reads works
// on a read-only image; one lock holds whatever path leads to the image.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/mpman_fixture.h"

namespace mpman::cli::test {
namespace {

namespace fs = std::filesystem;

// Runs mpman against an image kept in the folder box, varying the path that leads to it, its
// permissions or a second process at work on it, then compares exit status, message, image bytes
// and folder contents. ImageFile builds a two-file image and keeps its bytes as the baseline. The
// TEST_P cases pass each table entry's arguments through On, so a new writing command needs only a
// new entry to meet all of them. The TEST_F cases choose their own commands and must not call
// GetParam, as they have no parameter.
struct Writer {
  // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
  // digits or underscores.
  const char* name;
  // Holds the command without --port, which On puts in front. Row numbers refer to the image SetUp
  // makes: row 1 is one.txt, row 2 is two.txt.
  std::vector<std::string> args;
};

// Each changes the stored directory of a player holding one.txt and two.txt.
const Writer kWriters[] = {
    {"put", {"put", "three.txt"}},  {"rm", {"rm", "1"}},         {"order", {"order", "2", "1"}},
    {"mv", {"mv", "1", "uno.txt"}}, {"init", {"init", "--yes"}},
};

class ImageFile : public MpmanProgram, public testing::WithParamInterface<Writer> {
 protected:
  void SetUp() override {
    Write("one.txt", "1");
    Write("two.txt", "22");
    Write("three.txt", "333");
    fs::create_directory(Path("box"));
    ASSERT_EQ(On("box/player.img", {"-q", "put", "one.txt", "two.txt"}).status, 0);
    // Taken after the put, as the last step, so that any later difference comes from the command
    // under test.
    before_ = Read("box/player.img");
  }
  // Gives the owner write permission on box again, since entries of a folder with mode 0500 cannot
  // be deleted and the test's files could not be cleared away.
  void TearDown() override { fs::permissions(Path("box"), fs::perms::owner_all); }
  Outcome On(const std::string& image, std::vector<std::string> args) {
    args.insert(args.begin(), {"--port", "sim:" + image});
    return Mpman(args);
  }
  mode_t Mode(const std::string& name) const {
    struct stat status {};
    EXPECT_EQ(stat(Path(name).c_str(), &status), 0) << name;
    // The mask drops the file type bits, so the result compares directly with a value such as
    // 0640.
    return status.st_mode & 07777;
  }
  std::vector<std::string> Names(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Path(folder))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string before_;
};

TEST_P(ImageFile, ThroughASymbolicLinkTheTargetIsWrittenAndTheLinkStays) {
  fs::create_symlink("box/player.img", Path("link.img"));
  // Owner read and write plus group read make 0640, the mode the replaced image must still have at
  // the end.
  fs::permissions(Path("box/player.img"),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_DONE(On("link.img", GetParam().args));
  EXPECT_TRUE(fs::is_symlink(Path("link.img")));
  EXPECT_NE(Read("box/player.img"), before_) << "the change did not reach the target";
  // A lone player.img shows that the save left no temporary file beside the target.
  EXPECT_EQ(Names("box"), std::vector<std::string>{"player.img"});
  EXPECT_EQ(Mode("box/player.img"), 0640u);
}

TEST_P(ImageFile, ThroughAHardLinkBothNamesKeepSharingTheFile) {
  fs::create_hard_link(Path("box/player.img"), Path("twin.img"));
  EXPECT_DONE(On("twin.img", GetParam().args));
  // Compares device and inode: had the save renamed a new file over one name, the other would
  // still lead to the old one and this would fail.
  EXPECT_TRUE(fs::equivalent(Path("twin.img"), Path("box/player.img")));
  EXPECT_NE(Read("box/player.img"), before_);
}

TEST_P(ImageFile, ModeWithoutWriteBitsIsRefusedWithTheReasonAndKept) {
  // The folder stays writable here, so the file system itself would let a new file be renamed over
  // the image; the refusal has to come from the image's own mode.
  fs::permissions(Path("box/player.img"),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  Outcome run = On("box/player.img", GetParam().args);
  EXPECT_EQ(run.status, 8);
  EXPECT_EQ(run.err, "mpman: the simulated player " + Path("box/player.img") +
                         " cannot be changed: it is read-only (mode 0444); this command writes "
                         "to the player, so nothing was changed; make it writable (chmod u+w) or "
                         "work on a copy\n");
  // Compared inside EXPECT_TRUE, so a failure does not print the whole binary image.
  EXPECT_TRUE(Read("box/player.img") == before_);
  EXPECT_EQ(Mode("box/player.img"), 0444u);
}

TEST_P(ImageFile, InAFolderTheUserMayNotWriteItIsRefusedWithTheReason) {
  // Mode 0500 still lets the image be opened and box be listed, but no entry can be created,
  // renamed or removed in it. The image's own mode is left alone, so only the folder stands in the
  // way.
  fs::permissions(Path("box"), fs::perms::owner_read | fs::perms::owner_exec);
  Outcome run = On("box/player.img", GetParam().args);
  EXPECT_EQ(run.status, 8);
  EXPECT_EQ(run.err, "mpman: the simulated player " + Path("box/player.img") +
                         " cannot be changed: its folder " + Path("box") +
                         " may not be written (mode 0500), and each save replaces the image "
                         "there; this command writes to the player, so nothing was changed; make "
                         "the folder writable or work on a copy elsewhere\n");
  EXPECT_TRUE(Read("box/player.img") == before_);
  EXPECT_EQ(Names("box"), std::vector<std::string>{"player.img"});
}

// Four TEST_P cases times five writers give 20 tests.
INSTANTIATE_TEST_SUITE_P(EveryWriter, ImageFile, testing::ValuesIn(kWriters),
                         [](const auto& p) { return std::string(p.param.name); });

using ReadOnlyImage = ImageFile;

TEST_F(ReadOnlyImage, EveryCommandThatOnlyReadsWorksOnIt) {
  // The copies go outside box, which loses its write permission below.
  fs::create_directory(Path("out"));
  fs::permissions(Path("box/player.img"),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(Path("box"), fs::perms::owner_read | fs::perms::owner_exec);
  // get and recover write only to out, and put with --dry-run stores nothing, so all of these must
  // succeed with both image and folder read-only.
  const std::vector<std::vector<std::string>> readers = {{"ls"},
                                                         {"ls", "--json"},
                                                         {"check"},
                                                         {"map"},
                                                         {"get", "2", "-o", "out"},
                                                         {"recover", "--deleted", "-o", "out"},
                                                         {"put", "--dry-run", "three.txt"}};
  for (const std::vector<std::string>& args : readers) {
    EXPECT_DONE(On("box/player.img", args)) << args.front();
  }
  EXPECT_EQ(Read("out/two.txt"), "22");
  // check --repair writes: refused as the other writers are, and with check's status for
  // nothing checked, not its 1 of a directory that is not sound.
  Outcome repair = On("box/player.img", {"check", "--repair"});
  EXPECT_EQ(repair.status, 8);
  EXPECT_NE(repair.err.find(" cannot be changed: it is read-only (mode 0444)"), std::string::npos)
      << repair.err;
  EXPECT_TRUE(Read("box/player.img") == before_);
  EXPECT_EQ(Names("box"), std::vector<std::string>{"player.img"});
}

TEST_F(ImageFile, TwoRunsThroughTheImageAndItsLinkShareOneLock) {
  fs::create_symlink("box/player.img", Path("link.img"));
  Write("long.bin", Pattern(2 * 1048576, 9));
  // Started as a Child because On returns only when its command has ended, and this run must still
  // hold the image while the others try it. It enters through the link, they through the real
  // path.
  Child first({folder_.path(), {}, ""}, {"--port", "sim:link.img,busy=2000", "put", "long.bin"});
  ASSERT_TRUE(
      first.WaitForLine([](const std::string& line) { return line.rfind("long.bin", 0) == 0; }));
  // ls and check are refused too: a run that writes shuts out readers as well as writers.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"put", "three.txt"}, {"ls"}, {"check"}}) {
    Outcome second = On("box/player.img", args);
    // The player could not be used, whatever the command: nothing was tried.
    EXPECT_EQ(second.status, 8) << args.front();
    EXPECT_EQ(second.err, "mpman: the simulated player " + Path("box/player.img") +
                              " is in use by another mpman; try again when it has finished\n");
  }
  EXPECT_DONE(first.Finish());
  Outcome ls = On("box/player.img", {"ls"});
  EXPECT_NE(ls.out.find("long.bin"), std::string::npos) << ls.out;
  // The refused put was dropped, not queued until the lock came free.
  EXPECT_EQ(ls.out.find("three.txt"), std::string::npos) << ls.out;
}

TEST_F(ImageFile, ReadersShareTheImage) {
  Write("long.bin", Pattern(2 * 1048576, 9));
  // Stored before the reader starts, so long.bin is row 3, the row get asks for.
  ASSERT_EQ(On("box/player.img", {"-q", "put", "long.bin"}).status, 0);
  fs::create_directory(Path("out"));
  Child first({folder_.path(), {}, ""},
              {"--port", "sim:box/player.img,busy=2000", "get", "3", "-o", "out"});
  ASSERT_TRUE(
      first.WaitForLine([](const std::string& line) { return line.rfind("long.bin", 0) == 0; }));
  EXPECT_DONE(On("box/player.img", {"ls"}));
  // A refusal here also proves that get still held the image, so the ls before it really ran
  // alongside another reader.
  Outcome writer = On("box/player.img", {"rm", "1"});
  EXPECT_EQ(writer.status, 8);
  EXPECT_NE(writer.err.find("is in use by another mpman"), std::string::npos) << writer.err;
  EXPECT_DONE(first.Finish());
}

}  // namespace
}  // namespace mpman::cli::test
