// Every step of a quarantine and of a restore made to fail in turn, in the
// manner of storage engines' I/O error tests: after each failure the file
// is in place with its bytes, or a record and a stored copy that decodes to
// them exist. Nothing is ever lost.
#include <sqlite3.h>

#include <iostream>

#include "platform/common/white_list.h"
#include "store/store_fixture.h"
#include "support/sys_codes.h"

namespace svtest {
namespace {

struct SweepKind {
  const char* what;
  unsigned ops;
  int code;
};

const SweepKind kSweeps[] = {
    {"files", oru::CFaultSeam::OpAll & ~unsigned{oru::CFaultSeam::OpDatabase}, 0},
    {"database", oru::CFaultSeam::OpDatabase, SQLITE_IOERR},
};

class FaultSweepTest : public StoreTest {
 protected:
  static int CodeOf(const SweepKind& sweep) { return sweep.code != 0 ? sweep.code : kErrIo; }
};

TEST_F(FaultSweepTest, QuarantineLosesNothingWhicheverStepFails) {
  for (int kind : {0, 1}) {
    for (const SweepKind& sweep : kSweeps) {
      int k = 1;
      for (;; ++k) {
        SCOPED_TRACE(std::string(sweep.what) + " kind " + std::to_string(kind) + " k=" + std::to_string(k));
        const std::string bytes = Pattern(20000, static_cast<unsigned>(k));
        const std::string path =
            MakeFile(std::string("sweep/") + sweep.what + std::to_string(kind) + "_" + std::to_string(k) + ".php", bytes);
        std::string err;
        emResotrOptRetCode code = emRetFailed;
        oru::CFaultSeam::Arm(k, CodeOf(sweep), sweep.ops);
        const bool ok = Probe().DoQuaraFilePri(kind, path, Md5Hex(bytes), err, code);
        const bool fired = oru::CFaultSeam::Fired();
        oru::CFaultSeam::Disarm();
        ASSERT_TRUE(NothingLost(path, bytes)) << err;
        if (!ok) {
          // The store is left fit to try again.
          ASSERT_TRUE(Probe().DoQuaraFilePri(kind, path, Md5Hex(bytes), err, code)) << err;
          ASSERT_TRUE(NothingLost(path, bytes));
        }
        if (!fired) break;
      }
      EXPECT_GE(k, 3) << sweep.what;  // the sweep reached past the first steps
      std::cout << "quarantine sweep, " << sweep.what << ", kind " << kind << ": " << k - 1 << " steps failed in turn\n";
    }
  }
}

TEST_F(FaultSweepTest, RestoreLosesNothingWhicheverStepFails) {
  for (int kind : {0, 1}) {
    for (const SweepKind& sweep : kSweeps) {
      int k = 1;
      for (;; ++k) {
        SCOPED_TRACE(std::string(sweep.what) + " kind " + std::to_string(kind) + " k=" + std::to_string(k));
        const std::string bytes = Pattern(20000, 1000u + static_cast<unsigned>(k));
        const std::string path = MakeFile(
            std::string("back/") + sweep.what + std::to_string(kind) + "_" + std::to_string(k) + "/x.php", bytes);
        const std::string md5 = Md5Hex(bytes);
        std::string err;
        emResotrOptRetCode code = emRetFailed;
        ASSERT_TRUE(Probe().DoQuaraFilePri(kind, path, md5, err, code)) << err;
        std::filesystem::remove_all(std::filesystem::path(path).parent_path());

        oru::CFaultSeam::Arm(k, CodeOf(sweep), sweep.ops);
        const emResotrOptRetCode result = kind == 0 ? m_store->DoRestoreFile("", path, md5, err)
                                                    : m_store->DoRestoreHex(path, md5, err);
        const bool fired = oru::CFaultSeam::Fired();
        oru::CFaultSeam::Disarm();
        ASSERT_TRUE(NothingLost(path, bytes)) << err;
        if (result != emRetSuccess) {
          // Not listed unless the restore went through.
          EXPECT_FALSE(CSingleton<CWhiteList>::GetInstance()->IsPathInWhiteList(path, ""));
          const emResotrOptRetCode again = kind == 0 ? m_store->DoRestoreFile("", path, md5, err)
                                                     : m_store->DoRestoreHex(path, md5, err);
          ASSERT_EQ(emRetSuccess, again) << err;
        }
        ASSERT_EQ(bytes, ReadFileBytes(path));
        if (!fired) break;
      }
      EXPECT_GE(k, 3) << sweep.what;
      std::cout << "restore sweep, " << sweep.what << ", kind " << kind << ": " << k - 1 << " steps failed in turn\n";
    }
  }
}

}  // namespace
}  // namespace svtest
