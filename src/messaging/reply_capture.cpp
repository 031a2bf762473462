/*
 * Collects sent messages per thread through a pointer to the caller's vector, which must outlive
 * the capture. Captures nest: the inner one takes the messages, and its destructor puts the outer
 * one back, so they must end in reverse order.
 */
#include "messaging/reply_capture.h"

namespace sv_messaging {

namespace {
thread_local std::vector<SentReply>* t_capture = nullptr;
}  // namespace

ReplyCapture::ReplyCapture(std::vector<SentReply>& into) : m_outer(t_capture) { t_capture = &into; }

ReplyCapture::~ReplyCapture() { t_capture = m_outer; }

void ReplyCapture::Note(const std::string& type, const std::string& body) {
  if (t_capture != nullptr) t_capture->push_back({type, body});
}

std::string JoinReplies(const std::vector<SentReply>& replies) {
  std::string text;
  for (const SentReply& r : replies) text += r.type + '\t' + r.body + '\n';
  return text;
}

bool SplitReplies(const std::string& text, std::vector<SentReply>& replies) {
  replies.clear();
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::size_t tab = text.find('\t', at);
    // Without `tab > end`, a line lacking a tab would borrow the next line's. Replies split before
    // a failure stay in `replies`.
    if (end == std::string::npos || tab == std::string::npos || tab > end) return false;
    replies.push_back({text.substr(at, tab - at), text.substr(tab + 1, end - tab - 1)});
    at = end + 1;
  }
  return true;
}

}  // namespace sv_messaging
