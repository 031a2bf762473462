// Every step of a quarantine and of a restore made to fail in turn, in the
// manner of storage engines' I/O error tests: after each failure the file
// is in place with its bytes, or a record and a stored copy that decodes to
// them exist. Nothing is ever lost.
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <string>

#include "platform/common/white_list.h"
#include "store/store_fixture.h"
#include "support/file_owner.h"
#include "support/sys_codes.h"

namespace svtest {
namespace {

struct SweepKind {
  const char* what;
  unsigned ops;
  int code;
};

const SweepKind kSweeps[] = {
    {"files", svtest::FaultSeam::OpAll & ~unsigned{svtest::FaultSeam::OpDatabase}, 0},
    {"database", svtest::FaultSeam::OpDatabase, SQLITE_IOERR},
};

class FaultSweepTest : public StoreTest {
 protected:
  // Runs the operation under test with the try's fault armed.
  using Faulted = std::function<void(const std::function<void()>& operation)>;
  // One try: makes what the operation works on (files named after `name`),
  // runs it through `faulted`, then checks what is left.
  using Step = std::function<void(int kind, const std::string& name, int k, const Faulted& faulted)>;

  // Runs `step` for either kind and either sweep with the fault on the k-th
  // operation, k = 1, 2, ..., until a try in which it no longer fires: every
  // step of the operation has then failed once. `label` names the operation
  // in the counts printed.
  void Sweep(const char* label, const Step& step) {
    for (int kind : {0, 1}) {
      for (const SweepKind& sweep : kSweeps) {
        int k = 1;
        for (;; ++k) {
          SCOPED_TRACE(std::string(sweep.what) + " kind " + std::to_string(kind) + " k=" + std::to_string(k));
          bool fired = false;
          const Faulted faulted = [&](const std::function<void()>& operation) {
            svtest::FaultSeam fault(k, CodeOf(sweep), sweep.ops);
            operation();
            fired = fault.Fired();
            fault.Disarm();
          };
          step(kind, std::string(sweep.what) + std::to_string(kind) + "_" + std::to_string(k), k, faulted);
          if (HasFatalFailure()) return;
          if (!fired) break;
        }
        EXPECT_GE(k, 3) << sweep.what;  // the sweep reached past the first steps
        std::cout << label << " sweep, " << sweep.what << ", kind " << kind << ": " << k - 1
                  << " steps failed in turn\n";
      }
    }
  }

  static int CodeOf(const SweepKind& sweep) { return sweep.code != 0 ? sweep.code : kErrIo; }
};

TEST_F(FaultSweepTest, QuarantineLosesNothingWhicheverStepFails) {
  Sweep("quarantine", [&](int kind, const std::string& name, int k, const Faulted& faulted) {
    const std::string bytes = Pattern(20000, static_cast<unsigned>(k));
    const std::string path = MakeFile("sweep/" + name + ".php", bytes);
    // The quarantine takes the file from its owner first: a file left in
    // place keeps its own owner and mode.
    std::filesystem::permissions(path, std::filesystem::perms(0640));
    OwnAs(path, 65534);
    const FileOwnerMode before = OwnerModeOf(path);
    std::string err;
    emResotrOptRetCode code = emRetFailed;
    bool ok = false;
    faulted([&] { ok = Probe().DoQuaraFilePri(kind, path, Md5Hex(bytes), err, code); });
    ASSERT_TRUE(NothingLost(path, bytes)) << err;
    if (PathExists(path)) {
      ASSERT_EQ(before, OwnerModeOf(path)) << err;
    }
    if (!ok) {
      // The store is left fit to try again.
      ASSERT_TRUE(Probe().DoQuaraFilePri(kind, path, Md5Hex(bytes), err, code)) << err;
      ASSERT_TRUE(NothingLost(path, bytes));
    }
  });
}

TEST_F(FaultSweepTest, RestoreLosesNothingWhicheverStepFails) {
  Sweep("restore", [&](int kind, const std::string& name, int k, const Faulted& faulted) {
    const std::string bytes = Pattern(20000, 1000u + static_cast<unsigned>(k));
    const std::string path = MakeFile("back/" + name + "/x.php", bytes);
    const std::string md5 = Md5Hex(bytes);
    std::string err;
    emResotrOptRetCode code = emRetFailed;
    ASSERT_TRUE(Probe().DoQuaraFilePri(kind, path, md5, err, code)) << err;
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());

    const auto restore = [&] {
      return kind == 0 ? m_store->DoRestoreFile("", path, md5, err) : m_store->DoRestoreHex(path, md5, err);
    };
    emResotrOptRetCode result = emRetFailed;
    faulted([&] { result = restore(); });
    ASSERT_TRUE(NothingLost(path, bytes)) << err;
    if (result != emRetSuccess) {
      // Not listed unless the restore went through.
      EXPECT_FALSE(CSingleton<CWhiteList>::GetInstance()->IsPathInWhiteList(path, ""));
      ASSERT_EQ(emRetSuccess, restore()) << err;
    }
    ASSERT_EQ(bytes, ReadFileBytes(path));
  });
}

// A kind 1 copy serves every record of its checksum. When the database
// fails from some step on (gone, locked, damaged), a quarantine at another
// path that is rolled back, or a restore of another record, cannot learn
// whether the copy is still used, and must keep it.
TEST_F(FaultSweepTest, ASharedKindOneCopyOutlivesADatabaseFailingFromAnyStepOn) {
  for (const bool restore : {false, true}) {
    for (const bool closedFirst : {false, true}) {
      int k = 1;
      for (;; ++k) {
        const std::string what = std::string(restore ? "restore" : "quarantine") + (closedFirst ? ", closed" : "");
        SCOPED_TRACE(what + " k=" + std::to_string(k));
        const std::string bytes = Pattern(3000, 5000u + static_cast<unsigned>(k) * 4 + restore * 2 + closedFirst);
        const std::string md5 = Md5Hex(bytes);
        const std::string dir =
            std::string("shared/") + (restore ? "r" : "q") + (closedFirst ? "c" : "o") + std::to_string(k);
        const std::string user = MakeFile(dir + "/user.php", bytes);
        const std::string other = MakeFile(dir + "/other.php", bytes);
        std::string err;
        emResotrOptRetCode code = emRetFailed;
        ASSERT_TRUE(Probe().DoQuaraFilePri(1, user, md5, err, code)) << err;
        if (restore) {
          ASSERT_TRUE(Probe().DoQuaraFilePri(1, other, md5, err, code)) << err;
          ASSERT_TRUE(PathExists(StoredPath(1, md5))) << "one copy for both";
        }
        if (closedFirst) Probe().Db().Close();

        svtest::FaultSeam fault(k, SQLITE_IOERR, svtest::FaultSeam::OpDatabase, 1000000);
        bool ok = false;
        if (restore) {
          ok = m_store->DoRestoreHex(other, md5, err) == emRetSuccess;
        } else {
          ok = Probe().DoQuaraFilePri(1, other, md5, err, code);
        }
        const bool fired = fault.Fired();
        fault.Disarm();

        ASSERT_TRUE(NothingLost(user, bytes)) << "the other record's copy went";
        ASSERT_TRUE(NothingLost(other, bytes)) << err;
        // With the database back, both are whole again.
        if (!ok) {
          ASSERT_TRUE(restore ? m_store->DoRestoreHex(other, md5, err) == emRetSuccess
                              : Probe().DoQuaraFilePri(1, other, md5, err, code))
              << err;
        }
        ASSERT_EQ(emRetSuccess, m_store->DoRestoreHex(user, md5, err)) << err;
        ASSERT_EQ(bytes, ReadFileBytes(user));
        if (!fired) break;
      }
      EXPECT_GE(k, 3);
      std::cout << "shared copy, " << (restore ? "restore" : "quarantine") << (closedFirst ? " after a close" : "")
                << ": the database failed from each of " << k - 1 << " steps on\n";
    }
  }
}

}  // namespace
}  // namespace svtest
