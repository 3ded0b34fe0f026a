// The memory host: a screen in memory, a virtual clock and a script of events, so
// that tests and tools drive a whole run in-process in milliseconds. Waiting
// advances the clock at once to the deadline or to the next scripted event; the end
// of the process throws RunEnded instead.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/host.h"

namespace platform {

struct RunEnded {
  int status = 0;  // exit status, or -1 when ended by `signal`
  int signal = 0;
  std::string message;
};

class MemoryHost final : public Host {
 public:
  using Milliseconds = std::chrono::milliseconds;

  // Something happens `at` virtual time after the host was made.
  void At(Milliseconds at, HostEvent event);
  // A key goes down at `at`.
  void Press(Milliseconds at, PhysicalKey key, Modifiers modifiers = {});
  // Whether Open succeeds: false is a machine that cannot show the mode.
  void SetCanOpen(bool can_open) { can_open_ = can_open; }
  // Called as every wait begins, after the screen was shown; may script events.
  void OnWait(std::function<void(MemoryHost&)> hook) { on_wait_ = std::move(hook); }
  // A run still going past this virtual time is a runaway: Wait throws.
  void SetTimeLimit(Milliseconds limit) { limit_ = limit; }
  // The folders ProgramFolders names; none unless a test sets them, so that no
  // run here finds a driver file outside its scratch directory.
  void SetProgramFolders(std::vector<std::string> folders) { folders_ = std::move(folders); }

  Milliseconds Elapsed() const;
  // The screen as last shown, and when.
  const Screen& Shown() const { return shown_; }
  int ShowCount() const { return shows_; }
  int OpenCount() const { return opens_; }
  int CloseCount() const { return closes_; }

  void Arm() override {}
  bool Open(const Screen& screen, const Palette& palette) override;
  void Close() override;
  void Invalidate(const Rect& changed) override { changed_ = Union(changed_, changed); }
  // The machine's own files, so that a test can put a driver file on disk.
  FileContents ReadFile(const std::string& path, std::size_t limit) override;
  std::vector<std::string> ProgramFolders() override { return folders_; }
  TimePoint Now() override { return now_; }
  void Wait(TimePoint deadline, EventSink& sink) override;
  [[noreturn]] void EndProcess(int status, std::string_view message) override;
  [[noreturn]] void EndProcessBySignal(int signal) override;

 private:
  struct Scripted {
    TimePoint at;
    HostEvent event;
  };

  TimePoint start_{};
  TimePoint now_{};
  Milliseconds limit_{std::chrono::hours{1}};
  std::vector<Scripted> script_;  // kept in time order
  std::function<void(MemoryHost&)> on_wait_;
  std::vector<std::string> folders_;
  const Screen* screen_ = nullptr;
  Screen shown_{};
  Rect changed_;
  int shows_ = 0;
  int opens_ = 0;
  int closes_ = 0;
  bool can_open_ = true;
};

}  // namespace platform
