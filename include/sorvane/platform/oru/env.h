// The one seam between the libraries and the system they run on: the file
// system (file_system.h), the clock and sleeping. CTimeUtil, CToolUtil,
// CFileCom, CDirCom, CFileUtil, CEnumDirSimple, CFilePermission, the white
// list and the store all go through Env(), so that tests see every such
// operation in one place.
//
// Tests install a wrapper (faults, a path fence, a fixed clock) with
// SetEnvForTesting, which exists only in builds with the test hooks; the
// code here holds no test checks of its own.
#pragma once

#include <cstdint>

#include "platform/export.h"
#include "platform/oru/file_system.h"

namespace oru {

class ORU_API IEnv : public IFileSystem {
 public:
  ~IEnv() override;

  // Seconds since 1970, UTC: the current time of CTimeUtil.
  virtual std::int64_t NowSeconds() = 0;
  // Pauses the calling thread (CToolUtil's sleep and msleep).
  virtual void SleepMilliseconds(std::uint64_t milliseconds) = 0;
};

// The platform's Env, or the wrapper a test installed. FileSystem() is the
// same object.
ORU_API IEnv& Env();
// The platform's own, for wrappers to delegate to.
ORU_API IEnv& PlatformEnv();

#if defined(SORVANE_FAULT_INJECTION)
// Test-only: route every operation to `env` (null goes back to the
// platform's own).
ORU_API void SetEnvForTesting(IEnv* env);
#endif

}  // namespace oru
