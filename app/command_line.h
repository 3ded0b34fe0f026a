// What the command line asks of the program: the run (no arguments), or an answer
// given instead of it (usage, version, a refused argument). Pure: the process
// entry point does the writing.
#pragma once

#include <span>
#include <string>
#include <string_view>

enum class Request { kRun, kHelp, kVersion, kRefused };

struct CommandLine {
  Request request = Request::kRun;
  std::string refused;  // the first argument not understood
};

// `arguments` are the ones after the program's name. An argument not understood
// anywhere refuses the whole line; otherwise the first one decides.
CommandLine ReadCommandLine(std::span<const std::string_view> arguments);

// What is written for each answer, and with which status the process ends.
struct Answer {
  std::string out;
  std::string err;
  int status = 0;
};
Answer AnswerTo(const CommandLine& line);
