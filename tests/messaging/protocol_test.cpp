/*
 * Pins down, byte for byte, the JSON that the three protocol classes produce and what the Send
 * functions hand to the network. The first tests fill a protocol object, call Serialize and
 * compare both the type and the body with literal text, so field order, spacing and escaping all
 * count. The send test goes one level higher: a recorder takes the place of the network and the
 * same layouts are checked on the recorded messages.
 */
#include <string>

#include <gtest/gtest.h>

#include "messaging/messaging_fixture.h"
#include "messaging/msg_protocol.h"

namespace svtest {
namespace {

// Uses EXPECT rather than ASSERT because a gtest ASSERT returns without a value and so cannot
// stand in a function that returns a string. After a failure here the caller still compares
// whatever body came back.
std::string CmdRspBody(const std::string& cmdIdx, int result, const std::string& text) {
  CCmdRspProtocol p;
  p.m_strCmdIdx = cmdIdx;
  p.m_nResult = result;
  p.m_strResult = text;
  std::string type, body;
  EXPECT_TRUE(p.Serialize(type, body));
  EXPECT_EQ("T_MSG_CMD_RSP", type);
  return body;
}

TEST(Protocol, CmdRspBodiesAreByteExact) {
  struct Case {
    const char* what;
    std::string cmdIdx;
    int result;
    std::string text;
    std::string body;
  };
  // Raw literals hold escapes as they appear on the wire, while the DEL and double-byte rows need
  // ordinary literals so that \x7f becomes one byte. Texts with a NUL need the explicit length, or
  // the string would end there. "1\0" and "2" are separate pieces because "\02" in one literal
  // would be read as a single octal escape.
  const Case cases[] = {
      {"the server's example", "42", 1, "quara_file ok", R"({"cmd_idx":"42","iresult":1,"sresult":"quara_file ok"})"},
      {"empty index kept, negative number", "", -7, "", R"({"cmd_idx":"","iresult":-7,"sresult":""})"},
      {"quote and backslash", "a\"b", 0, "C:\\www\\a.php",
       R"({"cmd_idx":"a\"b","iresult":0,"sresult":"C:\\www\\a.php"})"},
      {"short escapes", "", 0, std::string("\b\t\n\f\r"), R"({"cmd_idx":"","iresult":0,"sresult":"\b\t\n\f\r"})"},
      {"other control bytes in upper-case hex", "", 0, std::string("\x01\x0b\x1f", 3),
       R"({"cmd_idx":"","iresult":0,"sresult":"\u0001\u000B\u001F"})"},
      {"an embedded NUL is escaped, not a terminator",
       std::string("1\0"
                   "2",
                   3),
       0, "", R"({"cmd_idx":"1\u00002","iresult":0,"sresult":""})"},
      {"solidus and DEL stay", "", 0, "a/b\x7f", "{\"cmd_idx\":\"\",\"iresult\":0,\"sresult\":\"a/b\x7f\"}"},
      {"bytes of a double-byte code page unchanged", "", 0, "\xd6\xd0\xce\xc4\x80\xff",
       "{\"cmd_idx\":\"\",\"iresult\":0,\"sresult\":\"\xd6\xd0\xce\xc4\x80\xff\"}"},
      {"number extremes", "", INT32_MIN, "", R"({"cmd_idx":"","iresult":-2147483648,"sresult":""})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.body, CmdRspBody(c.cmdIdx, c.result, c.text));
  }
}

TEST(Protocol, WarnCarriesTypeAndLevelWhateverTheFile) {
  for (const std::string& path : {std::string("C:\\www\\a.php"), std::string(""), std::string("/srv/\xb0\xa1.php")}) {
    CFileDelProtocol p;
    p.m_strPath = path;
    p.m_strMd5 = "0123456789abcdef0123456789abcdef";
    // The old body text shows that Serialize replaces the string instead of appending to it.
    std::string type, body = "old";
    ASSERT_TRUE(p.Serialize(type, body));
    EXPECT_EQ("T_MSG_WARN", type);
    std::string escaped;
    // Doubling backslashes is enough for these three paths, as none holds a quote or a control
    // byte; the bytes above 0x7f are expected unchanged.
    for (char c : path) {
      if (c == '\\') escaped += '\\';
      escaped += c;
    }
    EXPECT_EQ("{\"warn_type\":\"DEL_WEB_SHELL\",\"warn_level\":7,\"warn_path\":\"" + escaped +
                  "\",\"warn_md5\":\"0123456789abcdef0123456789abcdef\"}",
              body);
  }
}

// The fields are set in a different order from the one expected, so the output order has to come
// from Serialize. The real newline at the end of the result text must come out as a backslash and
// an n.
TEST(Protocol, FileOptRspIsWrittenInWireOrder) {
  CFileOptProtocol p;
  p.m_strFilePath = "C:\\www\\a.php";
  p.m_strChecksum = "abc";
  p.m_strFileOpt = "restorebytime";
  p.m_strCmdIdx = "0007";
  p.m_strResult = "rowid:3 |err: |path:/a\n";
  p.m_nResult = 2;
  std::string type, body;
  ASSERT_TRUE(p.Serialize(type, body));
  EXPECT_EQ("T_MSG_FILEOPT_RSP", type);
  EXPECT_EQ(R"({"cmd_idx":"0007","file_opt":"restorebytime","checksum":"abc","filepath":"C:\\www\\a.php",)"
            R"("iresult":2,"sresult":"rowid:3 |err: |path:/a\n"})",
            body);
}

TEST(Protocol, SerializeReplacesTheBodyAndAlwaysSetsTheType) {
  CCmdRspProtocol p;  // nothing set: empty texts and 0
  std::string type = "stale", body = "stale body that is longer";
  ASSERT_TRUE(p.Serialize(type, body));
  EXPECT_EQ("T_MSG_CMD_RSP", type);
  EXPECT_EQ(R"({"cmd_idx":"","iresult":0,"sresult":""})", body);
}

TEST(Protocol, SendFunctionsHandOneMessageEachToTheNetwork) {
  // The recorder has to exist before the first send, so that it catches all three messages.
  SentRecorder net;
  SendCmdRsp("9", 1, "restore_file ok");
  SendDelWebShellWarn("/var/www/x.php", "d41d8cd98f00b204e9800998ecf8427e");
  // The arguments run operation, command index, path, checksum, but the body starts with cmd_idx
  // and puts checksum before filepath. A swapped pair would show in the comparison below.
  SendFileOptRsp("restore", "12", "x.php", "d41d8cd98f00b204e9800998ecf8427e", 2, "");
  // An ASSERT, because the loop below indexes sent[0] to sent[2].
  ASSERT_EQ(3u, net.sent.size());
  const char* types[] = {"T_MSG_CMD_RSP", "T_MSG_WARN", "T_MSG_FILEOPT_RSP"};
  const char* bodies[] = {
      R"({"cmd_idx":"9","iresult":1,"sresult":"restore_file ok"})",
      R"({"warn_type":"DEL_WEB_SHELL","warn_level":7,"warn_path":"/var/www/x.php","warn_md5":"d41d8cd98f00b204e9800998ecf8427e"})",
      R"({"cmd_idx":"12","file_opt":"restore","checksum":"d41d8cd98f00b204e9800998ecf8427e","filepath":"x.php","iresult":2,"sresult":""})",
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(types[i], net.sent[i].type);
    EXPECT_EQ(bodies[i], net.sent[i].body);
    EXPECT_EQ("", net.sent[i].dest);
    EXPECT_EQ(2, net.sent[i].priority);
    EXPECT_EQ(0, net.sent[i].flags);
  }
}

TEST(Protocol, ALargeTextIsCarriedWhole) {
  // 3 * 1024 * 1024 is 3145728 characters, carried in two fields, so the body passes six million
  // bytes and a size limit or cut along the way would show.
  const std::string big(3 * 1024 * 1024, 'x');
  const std::string body = CmdRspBody(big, 0, big);
  EXPECT_EQ(std::string(R"({"cmd_idx":")") + big + R"(","iresult":0,"sresult":")" + big + "\"}", body);
}

}  // namespace
}  // namespace svtest
