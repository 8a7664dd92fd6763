// Tests only: writes to regular files fail with EFBIG beyond `limit` bytes while a
// FileSizeLimit lives (the process's file-size limit, with the signal that would end the
// process ignored): a disk that fills up at a chosen byte, without privileges.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace plat::testing {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    old_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit r = saved_;
    r.rlim_cur = limit;
    ok_ = setrlimit(RLIMIT_FSIZE, &r) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  void (*old_)(int) = nullptr;
  bool ok_ = false;
};

}  // namespace plat::testing
