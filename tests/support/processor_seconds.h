// The processor time this Windows process has used so far, user and kernel, in
// seconds: what the tests that a wait must not spin read before and after it.
#pragma once

#include <windows.h>

namespace testing_support {

inline double ProcessorSeconds() {
  FILETIME created, ended, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
  auto seconds = [](const FILETIME& t) {
    return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                               t.dwLowDateTime) /
           1e7;
  };
  return seconds(kernel) + seconds(user);
}

}  // namespace testing_support
