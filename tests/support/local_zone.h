// The local time zone set for a test's body: a POSIX TZ string or a zone
// name, put back as it was when the test ends.
#pragma once

#include <stdlib.h>

#include <ctime>
#include <string>

namespace kivo::testing {

class LocalZone {
 public:
  explicit LocalZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~LocalZone() {
    if (old_.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", old_.c_str(), 1);
    }
    tzset();
  }
  LocalZone(const LocalZone&) = delete;
  LocalZone& operator=(const LocalZone&) = delete;

 private:
  std::string old_;
};

}  // namespace kivo::testing
