// The line that a run ended by an exception nothing caught leaves on standard
// error: the failure's own words where it has them. Called from a terminate
// handler, so it allocates nothing: memory may be what ran out.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <new>
#include <string_view>

namespace platform {

using UncaughtLine = std::array<char, 256>;

// "traffic-signal: <reason>\n" in `line`, for the exception being handled.
inline std::string_view DescribeUncaughtFailure(UncaughtLine& line) {
  auto say = [&](const char* reason) {
    const int n = std::snprintf(line.data(), line.size(), "traffic-signal: %s\n", reason);
    return std::string_view(
        line.data(), std::clamp<std::size_t>(static_cast<std::size_t>(n), 0, line.size() - 1));
  };
  std::string_view message = say("an unexpected failure");
  try {
    if (const std::exception_ptr failure = std::current_exception()) {
      std::rethrow_exception(failure);
    }
  } catch (const std::bad_alloc&) {
    message = say("out of memory");
  } catch (const std::exception& e) {
    message = say(e.what());
  } catch (...) {
  }
  return message;
}

}  // namespace platform
