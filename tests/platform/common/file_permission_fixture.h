// A scratch directory with one file for permission tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/common/file_permission.h"
#include "support/fault_seam.h"
#include "support/temp_agent.h"

namespace svtest {

class FilePermissionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = svtest::MakeTempDir();
    file_ = dir_ + "/file";
    sub_ = dir_ + "/sub";
    svtest::WriteFileBytes(file_, "content");
  }
  void TearDown() override { svtest::RemoveTree(dir_); }

  CFilePermission perm_;
  std::string dir_, file_, sub_;
};

}  // namespace svtest
