// Server commands handed over together are answered as if each had come
// on its own: the same messages, byte for byte and in the same order, the
// same log lines and the same records.
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messaging/messaging_fixture.h"
#include "messaging/server_batch.h"
#include "support/store_probe.h"

namespace svtest {
namespace {

class ServerBatchTest : public HandlerTest {
 protected:
  struct Scene {
    std::string root;  // absolute
    std::vector<std::string> commands;
  };

  // The same files and commands under www/<name>: taken, gone, missing,
  // repeated, another name of one file, broken up by a restore and by a
  // rejected command.
  Scene MakeScene(const std::string& name) {
    Scene scene;
    const std::string shell = "<?php system($_GET['c']); ?>\n";
    const std::string a = MakeFile(name + "/a.php", shell + "a");
    const std::string b = MakeFile(name + "/b.php", shell + "b");
    const std::string c = MakeFile(name + "/sub/c.php", shell + "c");
    const std::string e = MakeFile(name + "/sub/e.php", shell + "e");
    const std::string link = Absolute(m_agent.Path("www/" + name + "/link.php"));
    std::error_code ec;
    std::filesystem::create_hard_link(e, link, ec);
    if (ec) WriteFileBytes(link, shell + "e");  // no hard links here: a twin does
    scene.root = Absolute(m_agent.Path("www/" + name));
    std::string upper = Md5Hex(shell + "c");
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char ch) { return static_cast<char>(std::toupper(ch)); });
    const std::string inStore = CSorvanePrivateProbe(CSingleton<CSorvanePrivate>::GetInstance()).DbPath();
    scene.commands = {
        ServerJson("quara_file", "1", Md5Hex(shell + "a"), a),
        ServerJson("quara_file", "2", Md5Hex("other"), b),
        ServerJson("quara_file", "3", Md5Hex(shell + "a"), a),
        ServerJson("quara_file", "4", Md5Hex(shell), scene.root + "/none.php"),
        ServerJson("quara_file", "5", upper, c),
        ServerJson("restore_file", "6", Md5Hex(shell + "a"), a),
        ServerJson("quara_file", "7", Md5Hex(shell + "a"), a),
        ServerJson("QUARA_FILE", "8", Md5Hex(shell + "b"), b),
        ServerJson("quara_file", "9", Md5Hex(shell + "e"), link),
        ServerJson("quara_file", "10", Md5Hex(shell + "e"), e),
        ServerJson("quara_file", "11", Md5Hex(ReadFileBytes(inStore)), inStore),
        ServerJson("quara_file", "12", "", b),
        ServerJson("quara_file", "13", Md5Hex(shell + "b"), b),
        // A run of restores: back, again with no record left, not there,
        // another name of one file, a path in the store.
        ServerJson("restore_file", "14", Md5Hex(shell + "b"), b),
        ServerJson("restore_file", "15", upper, c),
        ServerJson("restore_file", "16", Md5Hex(shell + "c"), c),
        ServerJson("restore_file", "17", Md5Hex(shell + "e"), e),
        ServerJson("restore_file", "18", Md5Hex(shell), scene.root + "/none.php"),
        ServerJson("restore_file", "19", Md5Hex(shell + "e"), link),
        ServerJson("restore_file", "20", Md5Hex(ReadFileBytes(inStore)), inStore),
    };
    return scene;
  }

  // What the handler sent and logged, and the records, with the scene's
  // root taken out.
  struct Seen {
    std::vector<bool> taken;
    std::vector<std::string> sent;
    std::vector<std::string> logged;
    std::vector<std::string> records;
  };
  Seen Look(const Scene& scene, const std::vector<bool>& taken) {
    Seen seen;
    seen.taken = taken;
    const std::string quoted = JsonQuoted(scene.root);
    const std::string inJson = quoted.substr(1, quoted.size() - 2);
    for (const SentMsg& m : m_net.sent) {
      seen.sent.push_back(m.type + "|" + m.dest + "|" + std::to_string(m.priority) + "|" + std::to_string(m.flags) +
                          "|" + Without(m.body, inJson));
    }
    // Every line of the handler and the store, in order; the store's lines
    // of new code carry their source line, the same in both runs.
    for (const LogLine& l : m_log.Lines()) {
      seen.logged.push_back(l.file + ":" + std::to_string(l.line) + " " + Without(l.text, scene.root));
    }
    for (const RawRecord& r : Records()) {
      if (r.srcpath.rfind(scene.root, 0) == 0)
        seen.records.push_back(Without(r.srcpath, scene.root) + " " + r.checksum);
    }
    m_net.sent.clear();
    m_log.Clear();
    return seen;
  }
  static std::string Without(std::string text, const std::string& root) {
    for (std::size_t at = text.find(root); at != std::string::npos; at = text.find(root, at))
      text.replace(at, root.size(), "<root>");
    return text;
  }
  struct RawRecord {
    std::string srcpath, checksum;
  };
  std::vector<RawRecord> Records() {
    std::vector<RawRecord> out;
    sqlite3* db = nullptr;
    const std::string file = CSorvanePrivateProbe(CSingleton<CSorvanePrivate>::GetInstance()).DbPath();
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, "select srcpath, checksum from webshell_quarantine order by rowid", -1, &stmt,
                             nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
          out.push_back({reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                         reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1))});
        }
      }
      sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return out;
  }
};

TEST_F(ServerBatchTest, ARunOfCommandsIsAnsweredByteForByteAsOneAtATime) {
  const Scene alone = MakeScene("alone");
  const Scene together = MakeScene("together");

  std::vector<bool> taken;
  for (const std::string& json : alone.commands) taken.push_back(Server(json));
  const Seen one = Look(alone, taken);

  std::vector<std::unique_ptr<rapidjson::Document>> docs;
  std::vector<sv_messaging::ServerMsg> msgs;
  for (const std::string& json : together.commands) {
    docs.push_back(std::make_unique<rapidjson::Document>(ParseDoc(json)));
    msgs.push_back({"T_MSG_CMD", docs.back().get()});
  }
  const Seen many = Look(together, sv_messaging::OnServerMsgs(*m_cmd, msgs));

  EXPECT_EQ(one.taken, many.taken);
  EXPECT_EQ(one.sent, many.sent);
  EXPECT_EQ(one.logged, many.logged);
  EXPECT_EQ(one.records, many.records);
  // The scene reaches every kind of answer.
  const std::string joined = [&] {
    std::string all;
    for (const std::string& s : one.sent) all += s + "\n";
    return all;
  }();
  for (const char* text : {"quara_file ok", "md5 not match", "file not found", "restore_file ok",
                           "file is in the quarantine store", "record not found"}) {
    EXPECT_NE(std::string::npos, joined.find(text)) << text;
  }
  EXPECT_FALSE(PathExists(together.root + "/a.php"));
  for (const char* back : {"/b.php", "/sub/c.php", "/sub/e.php", "/link.php"}) {
    EXPECT_TRUE(PathExists(together.root + back)) << back;
  }
}

}  // namespace
}  // namespace svtest
