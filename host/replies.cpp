/*
 * Prints what the module sends and judges whether its replies mean success. OnSend, called through
 * the network sink, keeps the bodies of reply messages; TakeReplies hands them over, and
 * ReportFailures matches them to the operations by position and has JudgeReply read each one. The
 * replies therefore have to come in the order of the operations, and must be taken before the next
 * batch adds its own.
 */
#include "host/replies.h"

#include <cstdio>

#include <rapidjson/document.h>

#include "host/explain.h"
#include "platform/network/network.h"

namespace svhost {

namespace {

std::string TextOf(const rapidjson::Document& doc, const char* name) {
  const auto it = doc.FindMember(name);
  if (it == doc.MemberEnd() || !it->value.IsString()) return std::string();
  return std::string(it->value.GetString(), it->value.GetStringLength());
}

// restorebytime lists each path it did not restore on a line of its own:
// "rowid:N |err:TEXT |path:PATH".
std::string NotRestored(const std::string& lines) {
  std::string why;
  std::size_t count = 0, at = 0;
  while (at < lines.size()) {
    std::size_t end = lines.find('\n', at);
    if (end == std::string::npos) end = lines.size();
    const std::string line = lines.substr(at, end - at);
    at = end + 1;
    const std::size_t err = line.find(" |err:"), path = line.find(" |path:");
    // For "rowid:7 |err:busy |path:/a/b", err is 7 and path is 17: the error text is the 17 - 7 -
    // 6 = 4 characters from 13, and the path starts at 24. A line without both marks in this order
    // is not counted.
    if (err == std::string::npos || path == std::string::npos || path < err) continue;
    ++count;
    why += "; " + line.substr(path + 7) + ": " + Explained(line.substr(err + 6, path - err - 6));
  }
  if (count == 0) return "the restore by time did not finish (" + lines + ")";
  return std::to_string(count) + (count == 1 ? " file was" : " files were") + " not restored" + why;
}

}  // namespace

MessagePrinter::MessagePrinter() { SetNetWorkSink(&MessagePrinter::OnSend, this); }

// The sink was given a bare pointer to this object, so it is cleared before the object goes.
MessagePrinter::~MessagePrinter() { SetNetWorkSink(nullptr, nullptr); }

std::vector<std::string> MessagePrinter::TakeReplies() {
  std::vector<std::string> replies;
  replies.swap(m_replies);
  return replies;
}

// Printed as it is sent, so that the order on stdout is the order of sending.
void MessagePrinter::OnSend(void* ctx, const std::string& type, const std::string& body, const std::string& /*dest*/,
                            int /*priority*/, int /*flags*/) {
  std::fwrite(type.data(), 1, type.size(), stdout);
  std::fputc('\t', stdout);
  std::fwrite(body.data(), 1, body.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  if (type == "T_MSG_CMD_RSP" || type == "T_MSG_FILEOPT_RSP")
    static_cast<MessagePrinter*>(ctx)->m_replies.push_back(body);
}

ReplyOutcome JudgeReply(const std::string& body) {
  ReplyOutcome outcome;
  rapidjson::Document doc;
  doc.Parse(body.data(), body.size());
  // The order of the tests matters: HasMember needs an object, and doc["iresult"] a member that
  // exists.
  if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("iresult") || !doc["iresult"].IsInt()) {
    outcome.why = "the reply cannot be read";
    return outcome;
  }
  const int iresult = doc["iresult"].GetInt();
  const std::string sresult = TextOf(doc, "sresult");
  if (doc.HasMember("file_opt")) {
    // restorebytime answers 0 also when it skipped files, which it lists.
    const bool byTime = TextOf(doc, "file_opt") == "restorebytime";
    // The other file operations succeed with 1, so file_opt has to be known before iresult means
    // anything.
    outcome.ok = byTime ? iresult == 0 && sresult.empty() : iresult == 1;
    if (!outcome.ok) outcome.why = byTime ? NotRestored(sresult) : Explained(sresult);
    // A restore that found no record says nothing more.
    if (!outcome.ok && !byTime && iresult == 2 && sresult.empty()) {
      outcome.why = "no record of this path with this checksum (iresult 2)";
    }
    return outcome;
  }
  // A server command's reply is judged by its text alone; iresult only has to be an integer.
  outcome.ok = sresult == "quara_file ok" || sresult == "restore_file ok";
  if (!outcome.ok) outcome.why = Explained(sresult);
  return outcome;
}

std::size_t ReportFailures(const std::vector<std::string>& operations, const std::vector<std::string>& replies,
                           const std::vector<std::string>& where) {
  std::size_t failed = 0;
  for (std::size_t i = 0; i < operations.size(); ++i) {
    // With three operations and two replies, the third operation counts as failed.
    const ReplyOutcome outcome = i < replies.size() ? JudgeReply(replies[i]) : ReplyOutcome{false, "no reply was sent"};
    if (outcome.ok) continue;
    ++failed;
    std::fprintf(stderr, "sorvane-host: %s%s failed: %s\n", i < where.size() ? where[i].c_str() : "",
                 operations[i].c_str(), outcome.why.c_str());
  }
  return failed;
}

}  // namespace svhost
