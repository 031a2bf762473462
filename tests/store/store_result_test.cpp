// The store's result: a failure never reads as done, and the reply's text
// is set, cleared or left as each kind of result says.
#include <string>

#include <gtest/gtest.h>

#include "files/error_text.h"
#include "platform/oru/status.h"
#include "store/store_result.h"

namespace svtest {
namespace {

using sv_store::Reply;
using sv_store::Result;

TEST(StoreResultTest, AFailureGivenTheSuccessCodeStillFails) {
  // Each way of building a failure is handed the success code by mistake. The result must turn it
  // into emRetFailed, or a caller that looks just at the code would take the failure for a
  // finished restore.
  const Result failures[] = {Result::Failed(emRetSuccess, "x"), Result::Failed(emRetSuccess, "x", 2),
                             Result::Untold(emRetSuccess), Result::Of(oru::Status::Failure("x"), emRetSuccess)};
  for (const Result& failed : failures) {
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(emRetFailed, failed.code());
    std::string err;
    EXPECT_FALSE(sv_store::ReplyOk(failed, err));
  }
}

TEST(StoreResultTest, TheReplySetsClearsOrLeavesTheText) {
  struct Case {
    Result result;
    emResotrOptRetCode code;
    std::string err;
  };
  // "before" as the expected text means the reply must not touch it, while an empty one means it
  // must be cleared. An error number adds its system text to the message, so "read: " with 2
  // becomes "read: " plus ErrorText(2). DoneAfter keeps the text of the failure it is given but
  // reports success.
  const Case cases[] = {
      {Result(), emRetSuccess, "before"},
      {Result::Done("rollback ok"), emRetSuccess, "rollback ok"},
      {Result::Untold(emRetRecordNotFound), emRetRecordNotFound, "before"},
      {Result::Failed(emRetQuaraedFileMissing, ""), emRetQuaraedFileMissing, ""},
      {Result::Failed(emRetMd5NotMatch, "md5 not match"), emRetMd5NotMatch, "md5 not match"},
      {Result::Failed(emRetFailed, "dest file write err:", 2), emRetFailed,
       "dest file write err:" + sv_files::ErrorText(2)},
      {Result::DoneAfter(Result::Failed(emRetFailed, "first ", 2)), emRetSuccess, "first " + sv_files::ErrorText(2)},
      {Result::Of(oru::Status(), emRetFailed), emRetSuccess, "before"},
      {Result::Of(oru::Status::Failure("read: ", 2), emRetAccessDenied), emRetAccessDenied,
       "read: " + sv_files::ErrorText(2)},
  };
  for (const Case& c : cases) {
    // Set anew for each case, so text from the previous one cannot pass for text left alone.
    std::string err = "before";
    EXPECT_EQ(c.code, Reply(c.result, err)) << c.err;
    EXPECT_EQ(c.err, err);
  }
}

}  // namespace
}  // namespace svtest
