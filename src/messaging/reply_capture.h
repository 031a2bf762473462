// The messages the module sends while one fleet command runs, kept so that
// they can be written into the command's entry and published. Internal to
// the server command handlers; one capture at a time on a thread.
#pragma once

#include <string>
#include <vector>

#include "platform/export.h"

namespace sv_messaging {

struct SentReply {
  std::string type;
  std::string body;
};

class ReplyCapture {
 public:
  explicit ReplyCapture(std::vector<SentReply>& into);
  ~ReplyCapture();
  ReplyCapture(const ReplyCapture&) = delete;
  ReplyCapture& operator=(const ReplyCapture&) = delete;

  // Called for every message sent.
  static void Note(const std::string& type, const std::string& body);

 private:
  std::vector<SentReply>* m_outer;
};

// The replies as one text for the store, and back: a line TYPE<tab>BODY
// each (a type has no tab, a compact JSON body no line break).
std::string JoinReplies(const std::vector<SentReply>& replies);
// False for a text that JoinReplies did not make.
bool SplitReplies(const std::string& text, std::vector<SentReply>& replies);

}  // namespace sv_messaging
