// The memory host: runs anywhere; needs nothing; shows nothing to a person.
#include "platform/host/memory/memory_host.h"

#include <algorithm>
#include <stdexcept>

#ifdef _WIN32
#include "platform/host/windows/read_file.h"
#else
#include "platform/host/posix/read_file.h"
#endif

namespace platform {

FileContents MemoryHost::ReadFile(const std::string& path, std::size_t limit) {
  return ReadRegularFile(path, limit);
}

void MemoryHost::At(Milliseconds at, HostEvent event) {
  const Scripted entry{start_ + at, std::move(event)};
  // Searching for the first later entry puts a new event behind those already scripted for the
  // same time, so events due together arrive in the order they were scripted.
  const auto later = std::upper_bound(script_.begin(), script_.end(), entry.at,
                                      [](TimePoint t, const Scripted& s) { return t < s.at; });
  script_.insert(later, entry);
}

void MemoryHost::Press(Milliseconds at, PhysicalKey key, Modifiers modifiers) {
  At(at, KeyEvent{key, modifiers});
}

MemoryHost::Milliseconds MemoryHost::Elapsed() const {
  return std::chrono::duration_cast<Milliseconds>(now_ - start_);
}

bool MemoryHost::Open(const Screen& screen, const Palette&) {
  if (!can_open_) return false;
  screen_ = &screen;
  // Marks everything changed, so the first wait copies the whole screen even if nothing was
  // invalidated.
  changed_ = WholeScreen;
  ++opens_;
  return true;
}

void MemoryHost::Close() {
  screen_ = nullptr;
  ++closes_;
}

void MemoryHost::Wait(TimePoint deadline, EventSink& sink) {
  if (screen_ != nullptr && !changed_.Empty()) {
    shown_ = *screen_;
    changed_ = {};
    ++shows_;
  }
  // Runs before the script is looked at, so events that the hook adds can still end this wait.
  if (on_wait_) on_wait_(*this);
  if (script_.empty() && deadline == TimePoint::max()) {
    throw std::logic_error("memory host: the run waits for ever with nothing scripted");
  }
  // With the clock at 0, a deadline of 50 and events at 20, 20 and 40, the clock stops at 20, both
  // events due then are delivered, and the third is left for a later wait. An overdue event never
  // turns the clock back.
  if (!script_.empty() && script_.front().at <= std::max(deadline, now_)) {
    now_ = std::max(now_, script_.front().at);
    while (!script_.empty() && script_.front().at <= now_) {
      // Copied and erased before delivery, since the sink may script more events and so move the
      // entries.
      const HostEvent event = script_.front().event;
      script_.erase(script_.begin());
      sink.Deliver(event);
    }
  } else {
    now_ = std::max(now_, deadline);
  }
  if (now_ - start_ > limit_)
    throw std::runtime_error("memory host: the run is past its time limit");
}

void MemoryHost::EndProcess(int status, std::string_view message) {
  throw RunEnded{status, 0, std::string(message)};
}

void MemoryHost::EndProcessBySignal(int signal) {
  throw RunEnded{-1, signal, {}};
}

}  // namespace platform
