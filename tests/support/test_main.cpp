// The test programs' main: the tests' Env goes in front of the platform's
// before the first test, so that every test can arm its seams.
#include <gtest/gtest.h>

#include "support/test_env.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  svtest::TestEnv::Install();
  return RUN_ALL_TESTS();
}
