// The built program in a real terminal, driven the way a person would drive it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <sys/stat.h>
#include <cstdlib>
#include <sstream>

#include "tests/form_helpers.h"
#include "tests/tmux_session.h"

namespace {

using formtest::Files;
using formtest::MountReadOnly;
using formtest::ReadFile;
using formtest::WriteFile;

std::vector<std::string> Lines(const std::string& screen) {
  std::vector<std::string> lines;
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class Apply : public formtest::InScratchDir {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    InScratchDir::SetUp();
  }
  // From the title to the save question of the form under the position menu's item.
  static void FillForm(TmuxSession& t, int item, bool check_boxes) {
    ASSERT_TRUE(t.WaitFor("Hit a key")) << t.Text();
    t.Keys("Space");
    ASSERT_TRUE(t.WaitFor("APPLY 4  THa qUaRvEl CrEW")) << t.Text();
    t.Keys("Enter");
    ASSERT_TRUE(t.WaitFor("CODER / PROGRAMMER")) << t.Text();
    for (int i = 1; i < item; ++i) t.Keys("Down");
    t.Keys("Enter");
    if (check_boxes) {
      ASSERT_TRUE(t.WaitFor("Toggle")) << t.Text();
      t.Keys("Space Enter");
      ASSERT_TRUE(t.WaitGone("Toggle")) << t.Text();
    } else {
      ASSERT_TRUE(t.WaitFor("PeRSoNaL iNFoRMaTioN")) << t.Text();
    }
    t.Type("Pixel Witch");
    t.Keys("Enter");
    t.Type("Real Person");
    t.Keys("Enter");
    t.Type("33");
    t.Keys("PageDown");
    ASSERT_TRUE(t.WaitFor("Save this form (Y/n) : ")) << t.Text();
  }
};

TEST_F(Apply, FillSaveAndSeeTheSummary) {
  TmuxSession t(QUARVEL_APPLY_BINARY, dir_.string());
  FillForm(t, 3, true);  // the artist form
  t.Keys("y");
  ASSERT_TRUE(t.WaitFor("GFX / MUSIC ARTIST")) << t.Text();
  t.Keys("Escape");
  ASSERT_TRUE(t.WaitFor("APPLY 4  THa qUaRvEl CrEW")) << t.Text();
  t.Keys("Escape");
  ASSERT_TRUE(t.WaitFor("cALL oNE oF tHESE HQs 2 dELIVER tHE fORM(s)")) << t.Text();
  EXPECT_TRUE(t.WaitForExit());
  EXPECT_EQ(t.Status(), 0);
  auto lines = Lines(t.Text());
  ASSERT_GE(lines.size(), 15u);
  EXPECT_EQ(lines[13].find("cALL oNE"), 18u);
  EXPECT_EQ(lines[14], std::string(34, ' ') + "ARTIST.ANS");
  EXPECT_EQ(Files(), std::vector<std::string>{"ARTIST.ANS"});
  std::string file = ReadFile("ARTIST.ANS");
  for (const char* text : {"Pixel Witch", "Real Person", "33"}) EXPECT_NE(file.find(text), std::string::npos) << text;
}

TEST_F(Apply, ASaveIntoAReadOnlyDirectoryEndsWithTheRunTimeErrorAndKeepsTheEarlierFile) {
  std::filesystem::create_directory("ro");
  WriteFile("ro/HQ.ANS", "the earlier form");
  if (!MountReadOnly("ro")) GTEST_SKIP() << "no read-only bind mount here";
  int status = -1;
  std::string screen;
  {
    TmuxSession t(QUARVEL_APPLY_BINARY, (dir_ / "ro").string());
    FillForm(t, 6, false);  // headquarters
    t.Keys("Y");
    EXPECT_TRUE(t.WaitFor("Runtime error 005 at 14A2:0061.")) << t.Text();
    EXPECT_TRUE(t.WaitForExit());
    status = t.Status();
    screen = t.Text();
  }
  // The pane's shell may still hold the directory for a moment after tmux is gone.
  bool unmounted = false;
  for (int i = 0; i < 50 && !unmounted; ++i) {
    unmounted = std::system("umount ro 2>/dev/null") == 0;
    if (!unmounted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!unmounted) std::system("umount -l ro");
  EXPECT_EQ(status, 5) << screen;
  EXPECT_EQ(ReadFile("ro/HQ.ANS"), "the earlier form");
  EXPECT_EQ(Files("ro"), std::vector<std::string>{"HQ.ANS"});
}

// A file size limit may only ever fail a save: the sound stream, here written to a file
// that meets the limit first, must not end the program by signal.
TEST_F(Apply, AFileSizeLimitOnlyFailsTheSave) {
  WriteFile("limited.sh", std::string("ulimit -f 1\nexport SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=") +
                              (dir_ / "audio.raw").string() + "\nexec " + QUARVEL_APPLY_BINARY + "\n");
  const std::string wrapper = (dir_ / "limited.sh").string();
  ASSERT_EQ(chmod(wrapper.c_str(), 0755), 0);
  TmuxSession t(wrapper, dir_.string());
  FillForm(t, 1, true);  // the coder form
  t.Keys("y");
  EXPECT_TRUE(t.WaitFor("Runtime error 101 at 14A2:00C4.")) << t.Text();
  EXPECT_TRUE(t.WaitForExit());
  EXPECT_EQ(t.Status(), 101) << t.Text();
  EXPECT_TRUE(std::filesystem::exists("audio.raw"));
  EXPECT_EQ(Files(), (std::vector<std::string>{"audio.raw", "limited.sh"}));
}

}  // namespace
