#include <gtest/gtest.h>

#include "frontends/headless/headless.h"
#include "shell/shell.h"

namespace {

TEST(Session, EscapeOnTheMainMenuEndsWithStatusZero) {
  headless::Session s;
  s.Key('x').Key(27);
  EXPECT_EQ(s.Run(shell::RunProgram), 0);
  EXPECT_EQ(pc::CursorRow0(), 22);
  EXPECT_EQ(pc::CursorShape(), 0x0607);
}

}  // namespace
