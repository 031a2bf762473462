// The store's file primitives under their own names: deletion with retries
// and handle release, whole-file reads and writes, readable error texts,
// the stored form of a file and the choice of its name. Each answers from
// the status of the step in files/ that does the work. Internal to the
// store.
#pragma once

#include <string>

#include "platform/oru/file_system.h"
#include "platform/oru/status.h"
#include "store/store_result.h"

namespace sv_store {

class StoreFiles {
 public:
  static std::string GetErrorStr(int code);
  static void CheckFileAttr(const std::string& path);
  static Result RemoveFileHelper(const std::string& path);
  // Done clears the caller's text.
  static Result RemoveFile(const std::string& path, bool retry, bool releaseHandles);
  static Result WriteNewFileHelper(const std::string& path, const std::string& content);
  // Tried twice: a second attempt's failure is the answer; a second
  // attempt that succeeds keeps the first one's text.
  static Result WriteNewFile(const std::string& path, const std::string& content);
  static Result ReadFullFileHelper(const std::string& path, std::string& content);
  static Result ReadFullFile(const std::string& path, std::string& content);

  static std::string FileDataEncode(const std::string& data);
  static std::string FileDataDecode(const std::string& text);
  static Result FileEnDecodeToFile(const std::string& src, const std::string& dest, bool encode);
  // A coded transfer's result; a failure's text is formed here, once, for
  // the log and the reply.
  static Result Coded(const oru::Status& status);
  static std::string RandomFileName(const std::string& dir, const std::string& seedText);
  // Removes a stored copy from its store folder, trying once more after a
  // pause.
  static Result RemoveStoredCopy(const oru::CFsHandle& storeDir, const std::string& name);
};

}  // namespace sv_store
