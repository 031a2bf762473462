/*
 * Builds the outcome of a store step and hands it to the caller as a code and a text. The failing
 * factories take their code through FailureCode, and Reply forms the text only when the result has
 * one.
 */
#include "store/store_result.h"

#include <utility>

#include "files/error_text.h"

sv_store::Result::Result(emResotrOptRetCode code, bool hasText, std::string what, bool hasSysError, int sysError)
    : m_code(code), m_hasText(hasText), m_hasSysError(hasSysError), m_sysError(sysError), m_what(std::move(what)) {}

sv_store::Result sv_store::Result::Done(std::string text) {
  return Result(emRetSuccess, true, std::move(text), false, 0);
}

namespace {

// A failure is never read as done, whatever code it was given.
emResotrOptRetCode FailureCode(emResotrOptRetCode code) { return code == emRetSuccess ? emRetFailed : code; }

}  // namespace

sv_store::Result sv_store::Result::Failed(emResotrOptRetCode code, std::string what) {
  return Result(FailureCode(code), true, std::move(what), false, 0);
}

sv_store::Result sv_store::Result::Failed(emResotrOptRetCode code, std::string what, int sysError) {
  return Result(FailureCode(code), true, std::move(what), true, sysError);
}

sv_store::Result sv_store::Result::Untold(emResotrOptRetCode code) {
  return Result(FailureCode(code), false, std::string(), false, 0);
}

// Only the code changes: ok() is true while Text() still tells of the earlier failure, and after
// an untold one there is still no text.
sv_store::Result sv_store::Result::DoneAfter(const Result& earlier) {
  Result done = earlier;
  done.m_code = emRetSuccess;
  return done;
}

sv_store::Result sv_store::Result::Of(const oru::Status& step, emResotrOptRetCode code) {
  if (step.ok()) return Result();
  // The system error is passed on only when the step has one, so no 0 is reported as an error
  // number.
  if (step.hasSysError()) return Failed(code, step.what(), step.sysError());
  return Failed(code, step.what());
}

std::string sv_store::Result::Text() const { return sv_files::FailureText(m_what, m_hasSysError, m_sysError); }

emResotrOptRetCode sv_store::Reply(const Result& result, std::string& err) {
  // The flag decides, not the length: Done("") still overwrites `err`.
  if (result.hasText()) err = result.Text();
  return result.code();
}

bool sv_store::ReplyOk(const Result& result, std::string& err) { return Reply(result, err) == emRetSuccess; }
