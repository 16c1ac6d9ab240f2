// status.h: the outcome of an operation on the data directory that can
// fail: a lock, an append, a rewrite, a removal, the limit check.
//
// An operation that succeeds says whether it changed anything; one that
// fails says why, in the words the programs print (on standard error, or
// in the refusal page). A lock that stayed busy is a failure like any
// other: nobody may read it as "nothing to do".
#pragma once

#include <string>
#include <utility>

class Status {
 public:
  enum class Code {
    done,       // did what was asked
    unchanged,  // nothing to do: everything stays as it was
    busy,       // another writer held the lock for all of LOCK_WAIT_MS: nothing done
    failed,     // the file could not be opened, locked, written or removed
  };

  static Status done() { return Status(Code::done, ""); }
  static Status unchanged() { return Status(Code::unchanged, ""); }
  // "the lock of <file> stayed busy for 5000 ms"
  static Status busy(const std::string& file);
  // "<file>: <the system's reason for errno `error`>"
  static Status failed(const std::string& file, int error);

  Code code() const { return code_; }
  bool ok() const { return code_ == Code::done || code_ == Code::unchanged; }
  bool changed() const { return code_ == Code::done; }
  bool is_busy() const { return code_ == Code::busy; }
  // Why it failed; "" when it did not.
  const std::string& reason() const { return reason_; }

 private:
  Status(Code code, std::string reason) : code_(code), reason_(std::move(reason)) {}
  Code code_;
  std::string reason_;
};
