// Watches the real program in its window from outside, for the whole-program
// figures: it starts the program itself, finds its window on the X display named
// by DISPLAY and reads the window's pixels with XGetImage, so nothing inside the
// program is timed by the program. Prints "name value" lines; times are in ms.
//
//   window-watch cpu SECONDS PROGRAM     processor time and peak memory of a run
//   window-watch passes COUNT PROGRAM    the time between lamp changes
//   window-watch start RUNS PROGRAM      start to the first complete picture
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/command_line.h"

namespace {

constexpr char kUsage[] =
    "usage: window-watch cpu SECONDS PROGRAM     processor time and peak memory of a run\n"
    "       window-watch passes COUNT PROGRAM    the time between lamp changes\n"
    "       window-watch start RUNS PROGRAM      start to the first complete picture\n"
    "Starts PROGRAM on the X display named by DISPLAY, watches its window and prints\n"
    "\"name value\" lines; times are in ms.\n";

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "window-watch: %s\n", why.c_str());
  std::exit(1);
}

// The program, started in its own directory (where its driver file is), killed
// by the kernel should this process die first, and stopped when let go of.
class Program {
 public:
  explicit Program(const std::filesystem::path& path) : started_(Clock::now()) {
    pid_ = fork();
    if (pid_ < 0) Fail("cannot fork");
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (chdir(path.parent_path().c_str()) != 0) _exit(127);
      const std::string name = path.filename().string();
      execl(("./" + name).c_str(), name.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  // SIGTERM, which the program acts on whatever this process inherited; waited
  // for at most 10 s, then SIGKILL, said on standard error.
  ~Program() {
    kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() >= deadline) {
        std::fprintf(stderr,
                     "window-watch: the program did not end within 10 s of SIGTERM: killed\n");
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t Pid() const { return pid_; }
  Clock::time_point Started() const { return started_; }
  bool Running() const {
    int status = 0;
    return waitpid(pid_, &status, WNOHANG) == 0;
  }

 private:
  pid_t pid_ = -1;
  Clock::time_point started_;
};

int IgnoreErrors(Display*, XErrorEvent*) {
  return 0;  // a window that is not mapped yet cannot be read; that is expected
}

class Screen {
 public:
  Screen() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) Fail("cannot open the display named by DISPLAY");
    XSetErrorHandler(IgnoreErrors);
  }
  ~Screen() { XCloseDisplay(display_); }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // The mapped top-level window of `pid`, if it shows yet.
  std::optional<Window> WindowOf(pid_t pid) {
    const Atom wm_pid = XInternAtom(display_, "_NET_WM_PID", True);
    if (wm_pid == None) return std::nullopt;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
      return std::nullopt;
    }
    std::optional<Window> found;
    for (unsigned i = 0; i < count && !found; ++i) {
      Atom type = None;
      int format = 0;
      unsigned long items = 0;
      unsigned long after = 0;
      unsigned char* value = nullptr;
      if (XGetWindowProperty(display_, children[i], wm_pid, 0, 1, False, XA_CARDINAL, &type,
                             &format, &items, &after, &value) == Success &&
          value != nullptr) {
        long owner = 0;
        if (items == 1 && format == 32) std::memcpy(&owner, value, sizeof owner);
        XFree(value);
        XWindowAttributes attributes;
        if (owner == pid && XGetWindowAttributes(display_, children[i], &attributes) &&
            attributes.map_state == IsViewable) {
          found = children[i];
        }
      }
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  // Where screen pixel (x, y) shows in the window: its scale and centring.
  struct Place {
    int scale = 1;
    int left = 0;
    int top = 0;
    int X(int x) const { return left + x * scale + scale / 2; }
    int Y(int y) const { return top + y * scale + scale / 2; }
  };
  std::optional<Place> PlaceIn(Window window) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, window, &a)) return std::nullopt;
    const int scale = std::max(1, std::min(a.width / 640, a.height / 480));
    return Place{scale, (a.width - 640 * scale) / 2, (a.height - 480 * scale) / 2};
  }

  // The colours, as 0xRRGGBB, of a column of the window from y to y + height - 1.
  std::optional<std::vector<unsigned long>> Column(Window window, int x, int y, int height) {
    XImage* image =
        XGetImage(display_, window, x, y, 1, static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    std::vector<unsigned long> colours(static_cast<std::size_t>(height));
    for (int i = 0; i < height; ++i) colours[static_cast<std::size_t>(i)] = XGetPixel(image, 0, i);
    XDestroyImage(image);
    return colours;
  }

 private:
  Display* display_;
};

constexpr unsigned long kBlack = 0x000000;
constexpr unsigned long kLightGray = 0xAAAAAA;
constexpr unsigned long kDarkGray = 0x555555;
constexpr int kLampY[3] = {70, 180, 290};

Window AwaitWindow(Screen& screen, const Program& program) {
  while (Clock::now() - program.Started() < 20s) {
    if (const auto window = screen.WindowOf(program.Pid())) return *window;
    if (!program.Running()) Fail("the program ended before its window showed");
    std::this_thread::sleep_for(200us);
  }
  Fail("no window within 20 s");
}

// Which lamp is lit (0 top to 2 bottom), -1 for none, -2 for a picture that is
// not the signal head with one lamp lit.
int LitLamp(Screen& screen, Window window, const Screen::Place& at) {
  const int top = at.Y(kLampY[0]);
  const auto column = screen.Column(window, at.X(282), top, at.Y(kLampY[2]) - top + 1);
  if (!column) return -2;
  int lit = -1;
  for (int lamp = 0; lamp < 3; ++lamp) {
    if ((*column)[static_cast<std::size_t>(at.Y(kLampY[lamp]) - top)] == kBlack) continue;
    if (lit != -1) return -2;
    lit = lamp;
  }
  return lit;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Processor time of every thread of `pid` so far, from the scheduler's own
// nanosecond accounting.
double ProcessorMs(pid_t pid) {
  double ns = 0;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream stat(task.path() / "schedstat");
    double on_cpu = 0;
    if (stat >> on_cpu) ns += on_cpu;
  }
  return ns / 1e6;
}

long StatusKb(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return -1;
}

void Cpu(double seconds, const std::filesystem::path& path) {
  Screen screen;
  const Program program(path);
  const Window window = AwaitWindow(screen, program);
  (void)window;
  // From the first picture on, what the lamps cost without the start-up.
  const auto shown = Clock::now();
  const double at_show = ProcessorMs(program.Pid());
  std::this_thread::sleep_until(program.Started() + std::chrono::duration<double>(seconds));
  const double total = ProcessorMs(program.Pid());
  const auto end = Clock::now();
  std::printf("cpu_wall_ms %.1f\n", Ms(end - program.Started()));
  std::printf("cpu_ms %.3f\n", total);
  std::printf("cpu_startup_ms %.3f\n", at_show);
  std::printf("cpu_steady_ms %.3f\n", total - at_show);
  std::printf("cpu_steady_wall_ms %.1f\n", Ms(end - shown));
  std::printf("vm_hwm_kb %ld\n", StatusKb(program.Pid(), "VmHWM"));
  std::printf("vm_rss_kb %ld\n", StatusKb(program.Pid(), "VmRSS"));
  std::printf("rss_shmem_kb %ld\n", StatusKb(program.Pid(), "RssShmem"));
  std::printf("rss_file_kb %ld\n", StatusKb(program.Pid(), "RssFile"));
  std::printf("rss_anon_kb %ld\n", StatusKb(program.Pid(), "RssAnon"));
}

void Passes(int count, const std::filesystem::path& path) {
  Screen screen;
  const Program program(path);
  const Window window = AwaitWindow(screen, program);
  const auto place = screen.PlaceIn(window);
  if (!place) Fail("the window went away");

  // Each change is seen at the first read that shows it; reads are dense only
  // around the moment the next change is due, so the watch barely loads the
  // machine the program runs on.
  std::vector<Clock::time_point> changes;
  std::vector<double> read_ms;
  int last = LitLamp(screen, window, *place);
  while (static_cast<int>(changes.size()) < count + 1) {
    if (!changes.empty()) std::this_thread::sleep_until(changes.back() + 790ms);
    for (;;) {
      const auto asked = Clock::now();
      const int lit = LitLamp(screen, window, *place);
      read_ms.push_back(Ms(Clock::now() - asked));
      if (lit >= 0 && lit != last) {
        changes.push_back(asked);
        last = lit;
        break;
      }
      if (!changes.empty() && asked - changes.back() > 3s) Fail("the lamps stopped changing");
      if (changes.empty() && asked - program.Started() > 20s) Fail("no lamp ever lit");
    }
  }
  std::vector<double> excess;
  for (std::size_t i = 1; i < changes.size(); ++i) {
    excess.push_back(Ms(changes[i] - changes[i - 1]) - 800.0);
  }
  const double mean = std::accumulate(excess.begin(), excess.end(), 0.0) / excess.size();
  double square = 0;
  for (const double e : excess) square += (e - mean) * (e - mean);
  // A drift would show as excess that grows from pass to pass: its trend, by least
  // squares over the pass number.
  double mean_i = (excess.size() - 1) / 2.0;
  double covariance = 0;
  double variance = 0;
  for (std::size_t i = 0; i < excess.size(); ++i) {
    covariance += (i - mean_i) * (excess[i] - mean);
    variance += (i - mean_i) * (i - mean_i);
  }
  std::printf("passes %zu\n", excess.size());
  std::printf("pass_excess_mean_ms %.3f\n", mean);
  std::printf("pass_excess_median_ms %.3f\n", Median(excess));
  std::printf("pass_excess_max_ms %.3f\n", *std::max_element(excess.begin(), excess.end()));
  std::printf("pass_excess_min_ms %.3f\n", *std::min_element(excess.begin(), excess.end()));
  std::printf("pass_excess_sd_ms %.3f\n", std::sqrt(square / excess.size()));
  std::printf("pass_total_excess_ms %.3f\n",
              Ms(changes.back() - changes.front()) - 800.0 * excess.size());
  std::printf("pass_excess_trend_ms %.4f\n", variance > 0 ? covariance / variance : 0.0);
  std::printf("read_median_ms %.3f\n", Median(read_ms));
}

void Start(int runs, const std::filesystem::path& path) {
  Screen screen;
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    const Program program(path);
    const Window window = AwaitWindow(screen, program);
    for (;;) {
      const auto place = screen.PlaceIn(window);
      if (!place) Fail("the window went away");
      // The housing left of the rims and the top of the middle rim: the program
      // shows its picture whole, so both mean the head stands.
      const auto housing = screen.Column(window, place->X(205), place->Y(130), 1);
      const auto rim = screen.Column(window, place->X(282), place->Y(130), 1);
      if (housing && rim && (*housing)[0] == kDarkGray && (*rim)[0] == kLightGray) break;
      if (Clock::now() - program.Started() > 20s) Fail("the picture never came");
      std::this_thread::sleep_for(200us);
    }
    times.push_back(Ms(Clock::now() - program.Started()));
  }
  std::printf("start_runs %d\n", runs);
  std::printf("start_median_ms %.1f\n", Median(times));
  std::printf("start_min_ms %.1f\n", *std::min_element(times.begin(), times.end()));
  std::printf("start_max_ms %.1f\n", *std::max_element(times.begin(), times.end()));
}

}  // namespace

int main(int argc, char** argv) {
  const tools::CommandLine line(argc, argv, "window-watch", kUsage);
  line.ExpectOperands(3, 3);
  const std::string what = line.Operands()[0];
  if (what != "cpu" && what != "passes" && what != "start") {
    line.Fail("unknown measurement " + what);
  }
  const char* const counted = what == "cpu" ? "SECONDS" : what == "passes" ? "COUNT" : "RUNS";
  const long n = line.Number(1, counted, 1, 100000);
  const std::filesystem::path program = std::filesystem::absolute(line.Operands()[2]);
  if (access(program.c_str(), X_OK) != 0) line.Fail(program.string() + " is not a program");
  if (what == "cpu") {
    Cpu(static_cast<double>(n), program);
  } else if (what == "passes") {
    Passes(static_cast<int>(n), program);
  } else {
    Start(static_cast<int>(n), program);
  }
}
