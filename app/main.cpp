// The process entry point: start the run time, then the program. Arguments and
// environment are not used; the only result is the exit status.
#include "app/program_run.h"
#include "platform/console.h"

int main() {
  StartRun();
  ProgramRun();
}
