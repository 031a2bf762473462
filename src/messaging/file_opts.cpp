#include "messaging/file_opts.h"

#include <cctype>
#include <cstdint>
#include <list>

#include <rapidjson/document.h>

#include "messaging/msg_fields.h"
#include "messaging/msg_protocol.h"
#include "messaging/reply_words.h"
#include "platform/common/white_list.h"
#include "platform/oru/file_info.h"
#include "platform/oru/log_message.h"
#include "platform/oru/string_util.h"
#include "store/sorvane_private.h"

namespace {

const char kLogSource[] = "FileOpts";
const char kMsgType[] = "T_MSG_CHECK";
const char kCheck[] = "file_opt";
const char kRestoreByTime[] = "restorebytime";

CSorvanePrivate* Store() { return CSingleton<CSorvanePrivate>::GetInstance(); }

// The white list belongs to the common module and lives as long as it is
// loaded; a missing one makes every white-list step fail.
bool WhiteListRemove(const std::string& path, int* err) {
  CWhiteList* list = CSingleton<CWhiteList>::GetInstance();
  return list != nullptr && list->RemovePath(path, err);
}

bool WhiteListAdd(const std::string& path, const std::string& md5, int* err) {
  CWhiteList* list = CSingleton<CWhiteList>::GetInstance();
  return list != nullptr && list->AddPath(path, md5, err);
}

std::string AbsoluteForm(const std::string& path) { return oru::CFileInfo(path).absoluteFilePath(); }

// The absolute form with a lower-case first character: a drive letter C
// becomes c, as other parts of the agent write it.
std::string LowerFirstForm(const std::string& absolute) {
  std::string form = absolute;
  if (!form.empty()) {
    form[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(form[0])));
  }
  return form;
}

// The low 32 bits of a 64-bit value, as a signed number.
int Low32(std::int64_t value) { return static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(value))); }

}  // namespace

CFileOpts::CFileOpts() = default;

CFileOpts::~CFileOpts() = default;

bool CFileOpts::Init() {
  try {
    m_mapOptHandlers["quara_file"] = &CFileOpts::OnFileOpt_Quara;
    m_mapOptHandlers["restore"] = &CFileOpts::OnFileOpt_Restore;
    m_mapOptHandlers["addwhitelist"] = &CFileOpts::OnFileOpt_AddWhiteList;
    m_mapOptHandlers["removewhitelist"] = &CFileOpts::OnFileOpt_RemoveWhiteList;
    m_mapOptHandlers[kRestoreByTime] = &CFileOpts::OnFileOpt_RestoreByTime;
    return true;
  } catch (...) {
    return false;  // out of memory
  }
}

void CFileOpts::Uninit() { m_mapOptHandlers.clear(); }

bool CFileOpts::OnMsg(const std::string& type, const rapidjson::Document& doc) {
  try {
    if (type != kMsgType) return false;
    std::string check, cmd_idx, view_type, view_object, view_param;
    if (!sv_messaging::GetTextMember(doc, "check", check)) return false;
    if (!sv_messaging::GetTextMember(doc, "cmd_idx", cmd_idx)) return false;
    if (!sv_messaging::GetTextMember(doc, "view_type", view_type)) return false;
    if (!sv_messaging::GetTextMember(doc, "view_object", view_object)) return false;
    if (!sv_messaging::GetTextMember(doc, "view_param", view_param)) return false;
    if (check.empty() || check != kCheck) return false;
    // view_type is a path for every operation but restore by time.
    if (view_object != kRestoreByTime && sv_messaging::HoldsNul(view_type)) return false;

    oru::CLogMessage::GetInstance()->log(oru::OruLogInfo, kLogSource, 59, "Get File Opt:%s", view_object.c_str());

    const std::map<std::string, FileOptHandler>::const_iterator it = m_mapOptHandlers.find(view_object);
    if (it == m_mapOptHandlers.end()) return false;
    // Without a store (the module not initialised) no operation can run.
    if (Store() == nullptr) return false;

    oru::CStringUtil::stringToLower(view_param);
    return (this->*(it->second))(view_object, cmd_idx, view_type, view_param);
  } catch (...) {
    // Only an allocation can fail here; the operation is dropped.
    return false;
  }
}

bool CFileOpts::OnFileOpt_Quara(const std::string& opt, const std::string& cmd_idx, const std::string& path,
                                const std::string& checksum) {
  int result = 0;
  std::string text;
  if (path.empty()) {
    OnOptFinish(opt, cmd_idx, path, checksum, result, sv_messaging::kNoFileText);
    return true;
  }
  WhiteListRemove(path, nullptr);
  OnFileOpt_Quara_Pri(opt, cmd_idx, path, checksum, result, text);
  if (result != 1) {
    const std::string absolute = AbsoluteForm(path);
    WhiteListRemove(absolute, nullptr);
    OnFileOpt_Quara_Pri(opt, cmd_idx, absolute, checksum, result, text);
    if (result != 1) {
      const std::string lowered = LowerFirstForm(absolute);
      WhiteListRemove(lowered, nullptr);
      OnFileOpt_Quara_Pri(opt, cmd_idx, lowered, checksum, result, text);
    }
  }
  OnOptFinish(opt, cmd_idx, path, checksum, result, text);
  return true;
}

bool CFileOpts::OnFileOpt_Quara_Pri(const std::string& /*opt*/, const std::string& /*cmd_idx*/, const std::string& path,
                                    const std::string& checksum, int& result, std::string& text) {
  WhiteListRemove(path, nullptr);
  if (Store()->DoQuaraFile("", path, checksum, text)) result = 1;
  return true;
}

bool CFileOpts::OnFileOpt_Restore(const std::string& opt, const std::string& cmd_idx, const std::string& path,
                                  const std::string& checksum) {
  // No record names an empty path: the store would answer so.
  if (path.empty()) {
    OnOptFinish(opt, cmd_idx, path, checksum, 2, "");
    return true;
  }
  int result = 0;
  bool failed = false;
  std::string text;
  OnFileOpt_Restore_Pri(opt, cmd_idx, path, checksum, result, text, failed);
  if (result != 1) {
    const std::string absolute = AbsoluteForm(path);
    OnFileOpt_Restore_Pri(opt, cmd_idx, absolute, checksum, result, text, failed);
    if (result != 1) OnFileOpt_Restore_Pri(opt, cmd_idx, LowerFirstForm(absolute), checksum, result, text, failed);
  }
  OnOptFinish(opt, cmd_idx, path, checksum, result, text);
  return true;
}

bool CFileOpts::OnFileOpt_Restore_Pri(const std::string& /*opt*/, const std::string& /*cmd_idx*/,
                                      const std::string& path, const std::string& checksum, int& result,
                                      std::string& text, bool& failed) {
  const emResotrOptRetCode code = Store()->DoRestoreFile("", path, checksum, text);
  if (code == emRetSuccess) {
    result = 1;
  } else if (code == emRetRecordNotFound) {
    // No record under this form of the path; a failure under another one
    // (a record there that could not be put back, or not be read) stands.
    if (!failed) result = 2;
  } else {
    failed = true;
    result = 0;
    sv_messaging::FillFailureText("restore", code, text);
  }
  return true;
}

bool CFileOpts::OnFileOpt_AddWhiteList(const std::string& opt, const std::string& cmd_idx, const std::string& path,
                                       const std::string& checksum) {
  // An empty path goes to the list as it is, which refuses it: made
  // absolute it would name the working folder.
  const std::string listed = path.empty() ? path : AbsoluteForm(path);
  if (!listed.empty()) {
    // A file in quarantine goes back before it is allowed. One that cannot
    // be put back stays in quarantine and off the list, and the reply says
    // why: allowed, it would be answered as done while it is not back.
    std::string restoreText;
    const emResotrOptRetCode restored = Store()->DoRestoreFile("", listed, checksum, restoreText);
    if (restored != emRetSuccess && restored != emRetRecordNotFound) {
      sv_messaging::FillFailureText("restore", restored, restoreText);
      OnOptFinish(opt, cmd_idx, path, checksum, 0, "opt:" + opt + " restore failed: " + restoreText);
      return true;
    }
  }
  int error = 0;
  const int result = WhiteListAdd(listed, checksum, &error) ? 1 : 0;
  OnOptFinish(opt, cmd_idx, path, checksum, result, error);
  return true;
}

bool CFileOpts::OnFileOpt_RemoveWhiteList(const std::string& opt, const std::string& cmd_idx, const std::string& path,
                                          const std::string& checksum) {
  const std::string listed = path.empty() ? path : AbsoluteForm(path);
  int error = 0;
  const int result = WhiteListRemove(listed, &error) ? 1 : 0;
  OnOptFinish(opt, cmd_idx, path, checksum, result, error);
  return true;
}

bool CFileOpts::OnFileOpt_RestoreByTime(const std::string& opt, const std::string& cmd_idx,
                                        const std::string& view_type, const std::string& view_param) {
  const int minutes = Low32(oru::CStringUtil::StringToInt(view_param, nullptr, 10));
  const bool force = oru::CStringUtil::StringToInt(view_type, nullptr, 10) != 0;
  std::list<RestortByminResult> failures;
  const bool read = Store()->RestoreByMins(minutes, force, failures);

  std::string text;
  std::string line;
  for (const RestortByminResult& failure : failures) {
    oru::CStringUtil::strprintf(line, "rowid:%d |err:%s |path:%s\n", Low32(failure.rowid), failure.errmsg.c_str(),
                                failure.srcpath.c_str());
    text += line;
  }
  // Unlike the other operations, 0 means done here.
  OnOptFinish(opt, cmd_idx, "", "", read ? 0 : 1, text);
  return true;
}

void CFileOpts::OnOptFinish(const std::string& opt, const std::string& cmd_idx, const std::string& path,
                            const std::string& checksum, int result, int error) {
  std::string text;
  if (result == 0) {
    oru::CStringUtil::strprintf(text, "opt:%s err:%d (%s)", opt.c_str(), error, sv_messaging::WhiteListWords(error));
  }
  OnOptFinish(opt, cmd_idx, path, checksum, result, text);
}

void CFileOpts::OnOptFinish(const std::string& opt, const std::string& cmd_idx, const std::string& path,
                            const std::string& checksum, int result, const std::string& text) {
  SendFileOptRsp(opt, cmd_idx, path, checksum, result, text);
  oru::CLogMessage::GetInstance()->log(oru::OruLogInfo, kLogSource, 365, "file opt %s  path: %s  result: %d  error: %s",
                                       opt.c_str(), path.c_str(), result, text.c_str());
}
