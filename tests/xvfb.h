#pragma once
// A private X server for tests and benchmarks that need a display: Xvfb on a
// display number it picks itself, so runs never collide, and none is needed from CI.
#include <sys/types.h>

#include <string>

namespace testing_x {

class Xvfb {
 public:
  Xvfb();  // starts the server and waits until it takes connections
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  bool Running() const { return !display_.empty(); }
  const std::string& Display() const { return display_; }  // ":N"
  const std::string& Error() const { return error_; }

 private:
  pid_t pid_ = -1;
  std::string display_, error_;
};

}  // namespace testing_x
