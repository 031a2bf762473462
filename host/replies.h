// The messages the module sends: each printed on stdout as it is sent
// (TYPE<tab>BODY), the replies kept so that the host can tell whether the
// operation they answer worked.
#pragma once

#include <string>
#include <vector>

namespace svhost {

// Prints messages while it lives.
class MessagePrinter {
 public:
  MessagePrinter();
  ~MessagePrinter();
  MessagePrinter(const MessagePrinter&) = delete;
  MessagePrinter& operator=(const MessagePrinter&) = delete;

  // The bodies of the replies sent since the last call, in their order.
  std::vector<std::string> TakeReplies();

 private:
  static void OnSend(void* ctx, const std::string& type, const std::string& body, const std::string& dest, int priority,
                     int flags);
  std::vector<std::string> m_replies;
};

struct ReplyOutcome {
  bool ok = false;
  std::string why;  // for a failure: what failed in words, then the module's text
};

// What a reply says. A server reply worked when it says "quara_file ok" or
// "restore_file ok" ("not found" answers carry iresult 1 too); a file
// operation's when its iresult is 1, or for restorebytime 0 with no file
// listed as not restored.
ReplyOutcome JudgeReply(const std::string& body);

// Reports the replies to the operations `operations` (one reply each, in
// order) on stderr, "sorvane-host: <where><operation> failed: <why>", and
// an operation without a reply as failed too. The number of failures.
std::size_t ReportFailures(const std::vector<std::string>& operations, const std::vector<std::string>& replies,
                           const std::vector<std::string>& where);

}  // namespace svhost
