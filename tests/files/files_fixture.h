// A private store of its own in a scratch agent, for the tests of the file
// primitives it is built on.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "files/error_text.h"
#include "files/file_removal.h"
#include "files/stored_format.h"
#include "files/whole_file.h"
#include "module/sorvane.h"
#include "platform/oru/time_util.h"
#include "support/fault_seam.h"
#include "support/store_probe.h"
#include "support/temp_agent.h"
#include "support/test_clock.h"

namespace svtest {

// An odd code that no real call here produces, for the fault seam to raise.
const int kCode = 4242;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override { m_store = CSingleton<CSorvanePrivate>::NewInstance(); }
  void TearDown() override { CSingleton<CSorvanePrivate>::RemoveInstance(); }
  CSorvanePrivateProbe Probe() { return CSorvanePrivateProbe(m_store); }
  // A path inside the scratch folder, with '/' separators.
  std::string Path(const std::string& rel) const { return m_agent.Path(rel); }

  TempAgent m_agent;
  CSorvanePrivate* m_store = nullptr;
};

}  // namespace svtest
