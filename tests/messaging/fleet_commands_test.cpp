// Fleet commands carry their identity into the store: an applied one has
// an entry, written with the records it changes, and a command delivered
// again is answered from that entry and never applied twice.
#include <sqlite3.h>

#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messaging/messaging_fixture.h"
#include "messaging/server_batch.h"
#include "support/fault_seam.h"
#include "support/record_rows.h"
#include "support/store_probe.h"
#include "support/test_clock.h"

namespace svtest {
namespace {

const char kShell[] = "<?php system($_GET['c']); ?>\n";

class FleetCommandsTest : public HandlerTest {
 protected:
  struct Command {
    std::string json;
    FleetTag tag;
  };

  // Runs the commands as one fetched group.
  std::vector<sv_messaging::FleetAnswer> Run(const std::vector<Command>& commands, std::vector<bool>* taken = nullptr) {
    std::vector<std::unique_ptr<rapidjson::Document>> docs;
    std::vector<sv_messaging::ServerMsg> msgs;
    for (const Command& c : commands) {
      docs.push_back(std::make_unique<rapidjson::Document>(ParseDoc(c.json)));
      msgs.push_back({"T_MSG_CMD", docs.back().get(), c.tag});
    }
    std::vector<sv_messaging::FleetAnswer> answers;
    const std::vector<bool> t = sv_messaging::OnServerMsgs(*m_cmd, msgs, answers);
    if (taken != nullptr) *taken = t;
    return answers;
  }

  // Integers of a query's first column.
  std::vector<std::int64_t> Ints(const char* sql) {
    std::vector<std::int64_t> out;
    sqlite3* db = nullptr;
    const std::string file = CSorvanePrivateProbe(CSingleton<CSorvanePrivate>::GetInstance()).DbPath();
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) out.push_back(sqlite3_column_int64(stmt, 0));
      }
      sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return out;
  }
  std::set<std::int64_t> Entries() {
    const std::vector<std::int64_t> seqs = Ints("select seq from sorvane_fleet");  // unique here
    return {seqs.begin(), seqs.end()};
  }
  std::int64_t RecordsOf(const std::string& path) {
    return CountRecordsOf(CSorvanePrivateProbe(CSingleton<CSorvanePrivate>::GetInstance()).DbPath(), path);
  }

  // A group of every kind: two quarantines made durable together, two
  // restores of files quarantined before, made durable together, and a
  // quarantine of a file that is not there (it changes no record).
  // Sequences from `seq`.
  struct Scene {
    std::vector<Command> commands;
    std::string a, b, restored, restored2, missing;
  };
  Scene MakeScene(const std::string& name, std::int64_t seq) {
    Scene s;
    s.a = MakeFile(name + "/a.php", std::string(kShell) + "a");
    s.b = MakeFile(name + "/b.php", std::string(kShell) + "b");
    s.restored = MakeFile(name + "/r.php", std::string(kShell) + "r");
    s.restored2 = MakeFile(name + "/q.php", std::string(kShell) + "q");
    s.missing = Absolute(m_agent.Path("www/" + name)) + "/none.php";
    EXPECT_TRUE(Server(ServerJson("quara_file", "0", Md5Hex(std::string(kShell) + "r"), s.restored)));
    EXPECT_TRUE(Server(ServerJson("quara_file", "0", Md5Hex(std::string(kShell) + "q"), s.restored2)));
    m_net.sent.clear();
    auto tag = [&](std::int64_t k) { return FleetTag{seq + k, "agent." + std::to_string(seq + k)}; };
    s.commands = {
        {ServerJson("quara_file", "1", Md5Hex(std::string(kShell) + "a"), s.a), tag(0)},
        {ServerJson("quara_file", "2", Md5Hex(std::string(kShell) + "b"), s.b), tag(1)},
        {ServerJson("restore_file", "3", Md5Hex(std::string(kShell) + "r"), s.restored), tag(2)},
        {ServerJson("restore_file", "4", Md5Hex(std::string(kShell) + "q"), s.restored2), tag(3)},
        {ServerJson("quara_file", "5", Md5Hex(kShell), s.missing), tag(4)},
    };
    return s;
  }
};

// A fault at every step of applying the group in turn: each command has
// its effect and its entry, or neither; the group delivered again applies
// what was not applied, and answers the rest from their entries.
TEST_F(FleetCommandsTest, AFaultAtAnyStepLeavesEffectAndEntryOrNeither) {
  const struct {
    const char* what;
    unsigned ops;
    int code;
  } sweeps[] = {
      {"files", svtest::FaultSeam::OpAll & ~unsigned{svtest::FaultSeam::OpDatabase}, 5},
      {"database", svtest::FaultSeam::OpDatabase, SQLITE_IOERR},
  };
  std::int64_t seq = -9;
  for (const auto& sweep : sweeps) {
    std::int64_t k = 1;
    // The two restores are one group: a failure of its records' transaction
    // (their fleet entries with them) sends both the one-at-a-time way.
    int groupFellBack = 0;
    for (;; ++k) {
      seq += 10;
      SCOPED_TRACE(std::string(sweep.what) + " k=" + std::to_string(k));
      const Scene s = MakeScene(std::string("sweep_") + sweep.what + std::to_string(k), seq);
      m_log.Clear();
      svtest::FaultSeam fault(k, sweep.code, sweep.ops);
      const std::vector<sv_messaging::FleetAnswer> first = Run(s.commands);
      const bool fired = fault.Fired();
      fault.Disarm();
      for (const LogLine& line : m_log.Lines()) {
        if (line.text.find("restore batch of 2 files: records not deleted") != std::string::npos) {
          ++groupFellBack;
          break;
        }
      }

      // An effect never goes without its entry; an entry without an effect
      // is a command answered with its failure.
      const std::set<std::int64_t> entries = Entries();
      const bool effect[] = {RecordsOf(s.a) == 1 && !PathExists(s.a), RecordsOf(s.b) == 1 && !PathExists(s.b),
                             RecordsOf(s.restored) == 0, RecordsOf(s.restored2) == 0, false};
      ASSERT_EQ(RecordsOf(s.a) == 1, !PathExists(s.a));
      // A restore that failed late may leave the file back and its record.
      for (const std::string& r : {s.restored, s.restored2}) {
        if (RecordsOf(r) == 0) {
          ASSERT_TRUE(PathExists(r)) << r;
        }
      }
      for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const bool has = entries.count(seq + static_cast<std::int64_t>(i)) > 0;
        if (effect[i]) {
          ASSERT_TRUE(has);
        }
        if (has && !effect[i] && i < 4) {
          ASSERT_TRUE(first[i].settled);
          ASSERT_EQ(std::string::npos, first[i].replies.at(0).body.find("ok\""));
        }
      }

      // Delivered again: what has an entry is answered from it, the rest
      // is applied now; nothing is applied twice.
      std::vector<bool> taken;
      const std::vector<sv_messaging::FleetAnswer> again = Run(s.commands, &taken);
      for (std::size_t i = 0; i < again.size(); ++i) {
        SCOPED_TRACE(i);
        const bool has = entries.count(seq + static_cast<std::int64_t>(i)) > 0;
        ASSERT_TRUE(taken[i]);
        ASSERT_TRUE(again[i].settled);
        ASSERT_EQ(has, again[i].repeat);
        ASSERT_FALSE(again[i].replies.empty());
        if (has && first[i].settled) {
          ASSERT_EQ(first[i].replies.back().body, again[i].replies.back().body);
        }
        if (!has && i < 4) {
          ASSERT_NE(std::string::npos, again[i].replies.at(0).body.find("ok\"")) << again[i].replies[0].body;
        }
      }
      ASSERT_LE(RecordsOf(s.a), 1);
      ASSERT_LE(RecordsOf(s.b), 1);
      ASSERT_EQ(RecordsOf(s.a) == 1, !PathExists(s.a));
      ASSERT_EQ(RecordsOf(s.b) == 1, !PathExists(s.b));
      for (const std::string& r : {s.restored, s.restored2}) {
        if (RecordsOf(r) == 0) {
          ASSERT_TRUE(PathExists(r)) << r;
        }
      }
      ASSERT_EQ(
          entries.size() + 5 -
              [&] {
                std::size_t n = 0;
                for (std::int64_t i = 0; i < 5; ++i) n += entries.count(seq + i);
                return n;
              }(),
          Entries().size());
      if (!fired) break;
    }
    EXPECT_GE(k, 5) << sweep.what;
    if (sweep.code == SQLITE_IOERR) {
      EXPECT_GE(groupFellBack, 1) << "no database step failed the restore group's records";
    }
    std::cout << "fleet group sweep, " << sweep.what << ": " << k - 1 << " steps failed in turn\n";
  }
}

TEST_F(FleetCommandsTest, ARepeatIsAnsweredWithTheStoredRepliesAndChangesNothing) {
  const Scene s = MakeScene("repeat", 100);
  std::vector<bool> taken;
  const std::vector<sv_messaging::FleetAnswer> first = Run(s.commands, &taken);
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_TRUE(taken[i]);
    EXPECT_TRUE(first[i].settled);
    EXPECT_FALSE(first[i].repeat);
  }
  // What went to the sink is what each answer holds, in order.
  std::vector<std::string> sent, held;
  for (const SentMsg& m : m_net.sent) sent.push_back(m.type + "\t" + m.body);
  for (const auto& a : first) {
    for (const auto& r : a.replies) held.push_back(r.type + "\t" + r.body);
  }
  EXPECT_EQ(sent, held);
  ASSERT_EQ(2u, first[0].replies.size());  // the reply and the warning of a file taken
  m_net.sent.clear();

  // The file quarantined and restored since: a repeat must not undo that.
  ASSERT_TRUE(Server(ServerJson("restore_file", "9", Md5Hex(std::string(kShell) + "a"), s.a)));
  MakeFile("repeat/none.php", "now here");
  ASSERT_TRUE(Server(ServerJson("quara_file", "9", Md5Hex(std::string(kShell) + "r"), s.restored)));
  m_net.sent.clear();

  std::vector<Command> republished = s.commands;
  republished[1].tag.seq = 500;  // the same message id published again, a new stream sequence
  for (const auto& commands : {s.commands, republished}) {
    const std::vector<sv_messaging::FleetAnswer> again = Run(commands, &taken);
    for (std::size_t i = 0; i < again.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(taken[i]);
      EXPECT_TRUE(again[i].settled);
      EXPECT_TRUE(again[i].repeat);
      ASSERT_EQ(first[i].replies.size(), again[i].replies.size());
      for (std::size_t r = 0; r < again[i].replies.size(); ++r) {
        EXPECT_EQ(first[i].replies[r].type, again[i].replies[r].type);
        EXPECT_EQ(first[i].replies[r].body, again[i].replies[r].body);
      }
    }
    EXPECT_TRUE(m_net.sent.empty());
    EXPECT_TRUE(PathExists(s.a));
    EXPECT_EQ(0, RecordsOf(s.a));
    EXPECT_FALSE(PathExists(s.restored));
    EXPECT_EQ(1, RecordsOf(s.restored));
    EXPECT_EQ("now here", ReadFileBytes(s.missing));
  }
}

// An entry whose replies a kill kept from the store: its effect is on
// record, and the repeat is answered as the effect stands.
TEST_F(FleetCommandsTest, AnEntryWithoutRepliesIsAnsweredAndNotApplied) {
  const std::string a = MakeFile("unanswered/a.php", std::string(kShell) + "a");
  const FleetTag tag{7, "agent.7"};
  ASSERT_TRUE(Server(ServerJson("quara_file", "1", Md5Hex(std::string(kShell) + "a"), a)));
  CSorvanePrivateProbe(CSingleton<CSorvanePrivate>::GetInstance()).Db().AddFleetEntry(tag.seq, tag.msgid, 0);
  m_net.sent.clear();
  const std::vector<sv_messaging::FleetAnswer> again =
      Run({{ServerJson("quara_file", "1", Md5Hex(std::string(kShell) + "a"), a), tag}});
  ASSERT_EQ(1u, again.size());
  EXPECT_TRUE(again[0].settled);
  EXPECT_TRUE(again[0].repeat);
  ASSERT_FALSE(again[0].replies.empty());
  EXPECT_NE(std::string::npos, again[0].replies[0].body.find("quara_file ok"));
  EXPECT_EQ(1, RecordsOf(a));
  // The replies are in the entry now.
  EXPECT_EQ(std::vector<std::int64_t>{1}, Ints("select replies is not null from sorvane_fleet where msgid='agent.7'"));

  // Killed between the record and the removal: the file is still there,
  // which is no "ok", and nothing is applied again.
  const std::string b = MakeFile("unanswered/b.php", std::string(kShell) + "b");
  ASSERT_TRUE(Server(ServerJson("quara_file", "2", Md5Hex(std::string(kShell) + "b"), b)));
  MakeFile("unanswered/b.php", std::string(kShell) + "b");
  const FleetTag cut{8, "agent.8"};
  CSorvanePrivateProbe(CSingleton<CSorvanePrivate>::GetInstance()).Db().AddFleetEntry(cut.seq, cut.msgid, 0);
  m_net.sent.clear();
  const std::vector<sv_messaging::FleetAnswer> cutShort =
      Run({{ServerJson("quara_file", "2", Md5Hex(std::string(kShell) + "b"), b), cut}});
  ASSERT_EQ(1u, cutShort.size());
  EXPECT_TRUE(cutShort[0].repeat);
  ASSERT_EQ(1u, cutShort[0].replies.size());  // no warning of a file taken
  EXPECT_EQ(0, Body(cutShort[0].replies[0].body).Int("iresult")) << cutShort[0].replies[0].body;
  EXPECT_TRUE(PathExists(b));
  EXPECT_EQ(1, RecordsOf(b));
}

TEST_F(FleetCommandsTest, HousekeepingTrimsAcknowledgedEntriesPastTheWindows) {
  const std::int64_t start = 1900000000;
  FixedClock clock(start);
  const RecordingSleeps sleeps;
  const Scene s = MakeScene("trim", 1);
  Run(s.commands);
  ASSERT_TRUE(sv_messaging::FleetCommandsAcked({"agent.1", "agent.2"}));
  clock.Set(start + 5 * 60);
  CSingleton<CSorvanePrivate>::GetInstance()->RunHousekeeping();
  EXPECT_EQ(5u, Entries().size());  // still inside the windows
  clock.Set(start + 60 * 60);
  CSingleton<CSorvanePrivate>::GetInstance()->RunHousekeeping();
  EXPECT_EQ((std::set<std::int64_t>{3, 4, 5}), Entries());  // not acknowledged: kept
}

}  // namespace
}  // namespace svtest
