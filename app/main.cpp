// The process entry point: answer the command line when it asks for something
// other than the run, otherwise start the run time, then the program. The only
// result of a run is its exit status.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/program_run.h"
#include "platform/console.h"

namespace {

// Writes an answer; one that cannot be written whole is a failure, not success.
int Give(const Answer& answer) {
  std::fputs(answer.err.c_str(), stderr);
  std::fputs(answer.out.c_str(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "traffic-signal: cannot write to standard output: %s\n",
                 std::strerror(errno));
    return 1;
  }
  return answer.status;
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const CommandLine line = ReadCommandLine(arguments);
  if (line.request != Request::kRun) return Give(AnswerTo(line));
  StartRun();
  ProgramRun();
}
