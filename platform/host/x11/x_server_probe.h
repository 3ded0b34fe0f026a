// Whether an X server answers at all, asked with a bound before SDL opens the
// display. Xlib waits without end for the reply to its connection set-up, and so
// would the whole start on a server that accepts connections and never answers
// (one that is stopped or hung, a port that something else listens on), or on a
// name whose address lookup never ends.
#pragma once

#include <chrono>

namespace platform {

// True when the server that `display` (a DISPLAY value) names answered a
// connection set-up and a first request within `patience`, whatever it answered
// (a refusal too: SDL then finds that out itself); false when it gave no answer
// in that time, or the question could not be asked. The connection is made on a
// thread of its own, which is left behind, blocked, when there is no answer.
// Standard error is quiet meanwhile: xcb writes a server's refusal there itself.
bool XServerAnswers(const char* display, std::chrono::milliseconds patience);

}  // namespace platform
