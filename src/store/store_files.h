// The store's file primitives under their own names: deletion with retries
// and handle release, whole-file reads and writes, readable error texts,
// the stored form of a file and the choice of its name. Each answers from
// the status of the step in files/ that does the work. Internal to the
// store.
#pragma once

#include <string>

#include "platform/oru/file_system.h"
#include "platform/oru/status.h"

namespace sv_store {

class StoreFiles {
 public:
  static std::string GetErrorStr(int code);
  static void CheckFileAttr(const std::string& path);
  static bool RemoveFileHelper(const std::string& path, std::string& err);
  static bool RemoveFile(const std::string& path, std::string& err, bool retry, bool releaseHandles);
  static bool WriteNewFileHelper(const std::string& path, const std::string& content, std::string& err);
  static bool WriteNewFile(const std::string& path, const std::string& content, std::string& err);
  static bool ReadFullFileHelper(const std::string& path, std::string& content, std::string& err);
  static bool ReadFullFile(const std::string& path, std::string& content, std::string& err);

  static std::string FileDataEncode(const std::string& data);
  static std::string FileDataDecode(const std::string& text);
  static bool FileEnDecodeToFile(const std::string& src, const std::string& dest, bool encode, std::string& err);
  // A coded transfer's answer: true, or false with its text in `err`,
  // logged once.
  static bool AnswerCoding(const oru::Status& status, std::string& err);
  static std::string RandomFileName(const std::string& dir, const std::string& seedText);
  // Removes a stored copy from its store folder, trying once more after a
  // pause.
  static bool RemoveStoredCopy(const oru::CFsHandle& storeDir, const std::string& name, std::string& err);
};

}  // namespace sv_store
