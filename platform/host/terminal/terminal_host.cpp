// The terminal host: the screen shown in the terminal that standard input and
// standard output are on, for machines without a desktop and remote shells. Needs
// both to be a terminal (not "dumb") and libchafa, which turns the picture into
// coloured character cells. The terminal is asked at the start what it is: a
// kitty or sixel terminal is sent images instead (iTerm2 where its name, or TERM
// with the environment, says so), and a terminal whose cell size in pixels is not
// told, or told wrong, is asked for it. Cannot see a key go up, Shift, Ctrl or Alt
// alone, or keys for which the terminal sends nothing or the same bytes as for
// another key (Ctrl with most punctuation, Pause, the keypad's own keys). What the
// cells can show comes from terminfo (libtinfo), the environment and the
// terminal's name. Images and 24-bit cells show the palette exactly (sixel at the
// nearest percent); 256- and 16-colour terminals the nearest colours they have;
// the Linux console and terminals of 8 colours their bright colours as text
// only. Outside a UTF-8 locale the cells are spaces, one colour each.
// Each frame waits until the terminal has taken the one before (it is asked
// where the cursor is after each), so that a slow link or a stopped window is
// never sent a queue of old frames: what it shows next is the latest picture.
// Frames wait for a terminal that stops taking output, never the end of a run; keys
// are read only while the program wants one, so what is typed after it stays for
// the shell; the stop signal gives the terminal back, and it is taken again when
// the process is continued. Every way out puts the terminal back, out of memory
// and a fault included, and what the terminal does not take at the end is left
// to a process of its own to write when it does; the deep work (terminfo, the renderer) runs on a
// stack of its own, so that a small stack limit does not end the run.
#include <chafa.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/host/host_makers.h"
#include "platform/host/owned.h"
#include "platform/host/posix/posix_host.h"
#include "platform/host/terminal/restore_left_behind.h"
#include "platform/host/terminal/terminal_capabilities.h"
#include "platform/host/terminal/terminal_cell_size.h"
#include "platform/host/terminal/terminal_device.h"
#include "platform/host/terminal/terminal_frame_memo.h"
#include "platform/host/terminal/terminal_images.h"
#include "platform/host/terminal/terminal_keys.h"
#include "platform/host/terminal/terminal_picture.h"
#include "platform/host/terminal/terminfo.h"

extern char** environ;

namespace platform {
namespace {

using TermInfo = Owned<ChafaTermInfo, chafa_term_info_unref>;
using Canvas = Owned<ChafaCanvas, chafa_canvas_unref>;

// How long a lone ESC waits for the rest of a sequence before it is the Esc key.
constexpr auto kEscWait = std::chrono::milliseconds{50};

// Each frame is one synchronised update, for terminals that hold the screen until
// the end of it; the others ignore the marks.
constexpr std::string_view kBeginFrame = "\x1b[?2026h";
constexpr std::string_view kEndFrame = "\x1b[?2026l";

// The stack that terminfo's reader and the renderer get, whatever the process's
// limit: a run needs about 110 KiB of it (measured by shrinking it until a run
// failed), less than half of this.
constexpr std::size_t kDeepStackBytes = 256 * 1024;

// Pictures of at most this many cells get the most careful rendering.
constexpr int kCarefulCells = 3000;

// How long the first frame waits for the terminal to say what it is. An answer
// that comes later still counts: the picture is then drawn anew.
constexpr auto kAnswerWait = std::chrono::milliseconds{100};

// The kitty graphics query (a 1 x 1 image that is only checked, never kept), and
// the device-attributes query, which every terminal answers and answers last.
constexpr std::string_view kAskKitty = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
constexpr std::string_view kAskAttributes = "\x1b[c";
// Where the cursor is: asked after every frame, so that the next waits until the
// terminal has taken this one (a terminal that falls behind, a slow link, a
// stopped window would otherwise queue frames that all show after the run).
constexpr std::string_view kAskCursor = "\x1b[6n";
// A terminal that has answered nothing yet may never answer: frames wait this
// long for its report, then follow as the terminal takes them.
constexpr auto kSilentTerminal = std::chrono::seconds{2};
// The size of a cell, and of the text area, in pixels.
constexpr std::string_view kAskSizes = "\x1b[16t\x1b[14t";
// The terminal's name and version (XTVERSION).
constexpr std::string_view kAskVersion = "\x1b[>0q";

// A kitty terminal is left to hold at most this many tiles of changes over the
// picture (a cycle of lamps needs two); past it, the whole picture is sent anew.
constexpr std::size_t kMostKittyTiles = 8;

// Shown, cut to the terminal's width, when the picture would be too small.
constexpr std::string_view kNote = "Enlarge the terminal to see the signal";

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool LocaleIsUtf8() {
  const locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return false;
  const std::string_view codeset = nl_langinfo_l(CODESET, locale);
  const bool utf8 = codeset == "UTF-8" || codeset == "utf8";
  freelocale(locale);
  return utf8;
}

std::string_view Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// What the terminal is told to show: the cells chosen from terminfo and the
// environment, and again when the terminal says its name; images from what the
// terminal answers.
struct Style {
  ImageFacts images;
  TerminalFacts facts;
  TerminalAbilities cells;
  ChafaSymbolTags symbols = CHAFA_SYMBOL_TAG_NONE;
};

// The images that libchafa's table of terminals gives `environment`.
ImageProtocol ImagesByEnvironment(char** environment) {
  const TermInfo info(chafa_term_db_detect(chafa_term_db_get_default(), environment));
  if (chafa_term_info_have_seq(info.get(), CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) {
    return ImageProtocol::kKitty;
  }
  if (chafa_term_info_have_seq(info.get(), CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE)) {
    return ImageProtocol::kIterm2;
  }
  if (chafa_term_info_have_seq(info.get(), CHAFA_TERM_SEQ_BEGIN_SIXELS)) {
    return ImageProtocol::kSixel;
  }
  return ImageProtocol::kNone;
}

Style ChooseStyle(std::string_view term, int fd) {
  Style style;
  style.images.multiplexer =
      std::getenv("TMUX") != nullptr || StartsWith(term, "tmux") || StartsWith(term, "screen");
  style.images.term = term;
  style.images.by_environment = ImagesByEnvironment(environ);
  // What TERM names by itself, apart from what the inherited rest adds.
  std::string term_setting = "TERM=" + std::string(term);
  char* term_only[] = {term_setting.data(), nullptr};
  style.images.by_term = ImagesByEnvironment(term_only);
  const std::string term_name(term);
  const TerminfoEntry entry = ReadTerminfo(term_name.c_str(), fd);
  TerminalFacts& facts = style.facts;
  facts.term = term;
  facts.entry = entry.found;
  facts.colours = entry.colours;
  facts.bce = entry.bce;
  facts.direct = entry.direct;
  facts.colorterm = Environment("COLORTERM");
  facts.term_program = Environment("TERM_PROGRAM");
  facts.tmux = std::getenv("TMUX") != nullptr;
  facts.utf8 = LocaleIsUtf8();
  style.cells = ChooseAbilities(facts);
  switch (style.cells.symbols) {
    case CellSymbols::kSpaces:
      // One colour a cell: anything else would be letters in the picture.
      style.symbols = CHAFA_SYMBOL_TAG_SPACE;
      break;
    case CellSymbols::kHalves:
      style.symbols = static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_HALF | CHAFA_SYMBOL_TAG_SOLID |
                                                   CHAFA_SYMBOL_TAG_SPACE);
      break;
    case CellSymbols::kBlocks:
      // With the upper and lower halves (NewRowCanvas).
      style.symbols = CHAFA_SYMBOL_TAG_SPACE;
      break;
  }
  return style;
}

// Whether a few megabytes more can be had, for what the renderer's library
// allocates on its first use and for a picture's canvas.
bool RoomForRenderer() {
  constexpr std::size_t kRoom = 4u << 20;
  void* room = std::malloc(kRoom);
  std::free(room);
  return room != nullptr;
}

// What puts the terminal back, kept where the way out needs no allocation and a
// signal handler can reach it: where the program's own thread cannot put the
// terminal back (a fault of its own, a thread held in a library call, an end
// before the host could serve), a handler or the system host does.
struct KeptRestore {
  TerminalOutput output;
  termios saved{};
  bool settings = false;  // the terminal's settings are to be put back
  // What puts the screen back, after ESC \, which ends whatever sequence a
  // frame cut short was in; empty while the screen is the shell's.
  char bytes[96]{};
  std::size_t length = 0;
};
constinit KeptRestore restore_kept{};

// How long the terminal may be given for the rest of a frame, and again for the
// bytes that put it back, at the end of a run or a stop.
constexpr auto kRestorePatience = std::chrono::milliseconds{20};

// Writes what puts the screen back, from `from` on (2 leaves out the ESC \), as
// far as the terminal takes it in a moment; how far that was.
std::size_t WriteBack(std::size_t from) {
  std::size_t sent = from;
  if (restore_kept.length > from) {
    WriteUntil(restore_kept.output, std::string_view(restore_kept.bytes, restore_kept.length), sent,
               Clock::now() + kRestorePatience);
  }
  return sent;
}

// Puts the settings back, then leaves the rest of the screen's restore, from
// `sent` on, to a process of its own where `later` allows: at the end of the
// process, not at a stop, after which the terminal is taken again.
void FinishPutBack(std::size_t sent, bool later) {
  if (restore_kept.settings) SetTerminalSettings(STDIN_FILENO, restore_kept.saved);
  if (later && sent < restore_kept.length) {
    LeaveRestoreBehind(restore_kept.output,
                       std::string_view(restore_kept.bytes + sent, restore_kept.length - sent),
                       restore_kept.saved);
  }
}

void PutBackInSignalHandler() {
  FinishPutBack(WriteBack(0), true);
}

// glib ends the process when it cannot have memory, and libchafa's allocations
// are glib's: the run ends through the serving host instead, which puts the
// terminal back first. Its other messages are shown as glib shows them. (A
// handler for glib's own domain could not be set safely: setting one allocates
// under the lock that an allocation's failure then takes again.)
extern "C" void OnLibraryMessage(const gchar* domain, GLogLevelFlags level, const gchar* message,
                                 gpointer data) {
  if ((level & (G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL)) == 0) {
    g_log_default_handler(domain, level, message, data);
    return;
  }
  static char line[256];
  if (message == nullptr || std::strstr(message, "alloc") != nullptr) {
    std::snprintf(line, sizeof line, "traffic-signal: out of memory\n");
  } else {
    std::snprintf(line, sizeof line, "traffic-signal: %s\n", message);
  }
  ActiveHost().EndProcess(1, line);
}

class TerminalHost final : public PosixHost {
 public:
  ~TerminalHost() override {
    Restore(Leaving::kForGood);
    CloseTerminalOutput(output_);
  }

  bool Open(const Screen& screen, const Palette& palette) override {
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0' || std::string_view(term) == "dumb") return false;
    if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) return false;
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return false;
    output_ = OpenTerminalOutput();
    if (output_.fd == -1) return false;

    // Memory ran out before the renderer could start: that is what the user is
    // told, rather than that no screen could be shown. Nothing of the terminal
    // has been changed yet. Looked at before the renderer's library is first
    // called: its first lock allocates, and it ends the process when it cannot.
    if (!RoomForRenderer()) throw std::bad_alloc();
    // A row of cells is too little work to share; threads would only be started
    // and stopped for every row.
    chafa_set_n_threads(1);
    g_log_set_default_handler(OnLibraryMessage, nullptr);
    // Both write through some of what they allocated without looking.
    NoteUncheckedAllocations(reinterpret_cast<const void*>(&chafa_canvas_draw_all_pixels));
    NoteUncheckedAllocations(TerminfoCode());
    RunWithStack(kDeepStackBytes, [&] {
      ChafaCanvasConfig* warm = chafa_canvas_config_new();  // builds its symbol tables now
      chafa_canvas_config_unref(warm);
      style_ = ChooseStyle(term, output_.fd);
    });
    screen_ = &screen;
    palette_ = palette;
    images_ = ChooseImages(style_.images);
    if (!SetUpTerminal()) return false;
    WatchResizes();
    WatchJobControl();
    Ask(term);
    return true;
  }

  void Close() override { Restore(Leaving::kForGood); }

  void Invalidate(const Rect& changed) override { changed_ = Union(changed_, changed); }

  void Wait(TimePoint deadline, EventSink& sink) override {
    if (!early_keys_.empty() && sink.WantsKeys()) {
      DeliverKeys(std::exchange(early_keys_, {}), sink);
      return;
    }
    for (;;) {
      switch (TakeJobControl()) {
        case JobControl::kStop:
          Restore(Leaving::kForAStop);
          StopProcess();
          SetUpTerminal();
          break;
        case JobControl::kContinued:  // stopped by someone else: the shell took over
          SetUpTerminal();
          break;
        case JobControl::kNone:
          break;
      }
      if (TakeResized()) repaint_all_ = true;
      // Keys are read only while they are wanted: what is typed after the key
      // that ends the run stays in the terminal for the shell. The terminal's
      // answers come with them, the report that lets the next frame go too.
      const bool wanted = sink.WantsKeys();
      if (wanted && ReadKeys(sink)) return;
      ApplyTerminalAnswers();
      // Rendering is deep; sending the rest of a frame is not.
      if ((repaint_all_ || !changed_.Empty()) && !Behind()) {
        RunWithStack(kDeepStackBytes, [this] { Present(); });
      } else {
        Present();
      }
      const TimePoint now = Clock::now();
      if (decoder_.Waiting() && now >= last_byte_ + kEscWait &&
          DeliverKeys(decoder_.Settle(), sink)) {
        return;
      }
      if (now >= deadline) return;
      TimePoint until = deadline;
      if (decoder_.Waiting()) until = std::min(until, last_byte_ + kEscWait);
      // A terminal that may never answer is waited for a while only.
      if (!ReportsTrusted() && decoder_.CursorReportsOwed() > 0 &&
          now < report_asked_at_ + kSilentTerminal) {
        until = std::min(until, report_asked_at_ + kSilentTerminal);
      }
      // Output that failed for a moment is tried again in a moment, not as soon
      // as the terminal says it takes more, which it says all along.
      const bool retry_later = HasUnsentOutput() && now < retry_output_at_;
      if (retry_later) until = std::min(until, retry_output_at_);
      const int output = HasUnsentOutput() && !retry_later ? output_.fd : -1;
      const WakeReasons wake = Sleep(until, {wanted ? STDIN_FILENO : -1, output}, sink);
      input_ready_ = wake.input;
      if (wake.signalled) return;
    }
  }

  [[noreturn]] void EndProcess(int status, std::string_view message) override {
    Restore(Leaving::kForGood);
    PosixHost::EndProcess(status, message);
  }

  [[noreturn]] void EndProcessBySignal(int signal) override {
    Restore(Leaving::kForGood);
    PosixHost::EndProcessBySignal(signal);
  }

 private:
  // Raw input, the alternate screen, no cursor, and the whole picture anew; also
  // after the process was stopped and continued. Output stays as it was. What
  // puts it back is kept before anything is changed.
  bool SetUpTerminal() {
    termios raw = saved_;
    // Every byte as it comes, no echo, Ctrl+C and Ctrl+S as keys.
    raw.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    restore_kept.output = output_;
    restore_kept.saved = saved_;
    restore_kept.length = 0;
    restore_kept.settings = true;
    SetEmergencyRestore(PutBackInSignalHandler);
    if (!SetTerminalSettings(STDIN_FILENO, raw)) {
      SetTerminalSettings(STDIN_FILENO, saved_);  // whatever part of them was set
      restore_kept.settings = false;
      SetEmergencyRestore(nullptr);
      return false;
    }
    taken_ = true;
    KeepScreenRestore();
    repaint_all_ = true;
    Send("\x1b[?1049h\x1b[?25l");
    return true;
  }

  // What puts the screen back, for the images now shown.
  void KeepScreenRestore() {
    // kitty keeps the images it was sent until told to drop them. Cleared first
    // for terminals without an alternate screen.
    const std::string_view parts[] = {
        "\x1b\\", images_ == ImageProtocol::kKitty ? KittyLayers::DeleteAll() : "",
        "\x1b[0m\x1b[2J\x1b[H\x1b[?25h\x1b[?1049l"};
    // Unset while it changes: a handler meanwhile leaves the screen, not a part.
    restore_kept.length = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::size_t length = 0;
    for (const std::string_view part : parts) {
      const std::size_t n = std::min(part.size(), sizeof restore_kept.bytes - length);
      std::copy_n(part.data(), n, restore_kept.bytes + length);
      length += n;
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    restore_kept.length = length;
  }

  // Asks the terminal what it is and waits a moment for the answer, which comes
  // in with the keys; keys typed meanwhile are kept for the program.
  void Ask(std::string_view term) {
    std::string question;
    // GNU screen would take the kitty query for its status line, and the Linux
    // console would print it; so would they the question of the name.
    if (!style_.images.multiplexer && !StartsWith(term, "linux")) {
      question += kAskKitty;
      question += kAskVersion;
    }
    winsize size{};
    ioctl(output_.fd, TIOCGWINSZ, &size);
    if (cell_size_.Update(WindowOf(size), SizeAnswersOf(heeded_)).ask) question += kAskSizes;
    question += kAskAttributes;
    Send(question);
    ReadAnswers([this] { return decoder_.Answers().attributes; }, &early_keys_);
  }

  // Reads what the terminal sends, a byte at a time, until `done` holds or a
  // moment has passed: the answers it was asked for, which come in with the
  // keys. The keys read meanwhile go to `keys`, or nowhere. A signal ends the
  // wait: the run's own wait acts on it.
  template <typename Done>
  void ReadAnswers(Done done, std::vector<KeyEvent>* keys) {
    const TimePoint give_up = Clock::now() + kAnswerWait;
    while (!done()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(give_up - Clock::now());
      if (left.count() <= 0) break;
      pollfd in{STDIN_FILENO, POLLIN, 0};
      if (poll(&in, 1, static_cast<int>(left.count())) <= 0) break;
      unsigned char byte;
      if (read(STDIN_FILENO, &byte, 1) != 1) break;
      last_byte_ = Clock::now();
      const std::vector<KeyEvent> read_keys =
          decoder_.Feed(std::string_view(reinterpret_cast<const char*>(&byte), 1));
      if (keys != nullptr) keys->insert(keys->end(), read_keys.begin(), read_keys.end());
    }
  }

  // Acts on what the terminal has said of itself since the last frame: the
  // images it shows, the colours its name vouches for, and its cell size where
  // it tells it only when asked.
  void ApplyTerminalAnswers() {
    const TerminalAnswers& answers = decoder_.Answers();
    if (answers == heeded_) return;
    heeded_ = answers;
    style_.images.answered = answers.attributes;
    style_.images.kitty = answers.kitty;
    style_.images.sixel = answers.sixel;
    style_.images.named = style_.facts.named = answers.named;
    style_.images.name = style_.facts.name = heeded_.name;
    style_.cells = ChooseAbilities(style_.facts);
    const ImageProtocol images = ChooseImages(style_.images);
    if (images != images_) {
      if (images_ == ImageProtocol::kKitty) Send(KittyLayers::DeleteAll());
      images_ = images;
      if (taken_) KeepScreenRestore();
    }
    repaint_all_ = true;
  }

  // A cell's size in pixels: as the terminal's size says where that makes sense,
  // else as the terminal answered, which it is asked for; 0 when neither tells.
  Size CellOf(const winsize& size) {
    const TerminalCellSize::Verdict verdict =
        cell_size_.Update(WindowOf(size), SizeAnswersOf(heeded_));
    if (verdict.ask) Send(kAskSizes);
    return verdict.cell;
  }

  static WindowSize WindowOf(const winsize& size) {
    return {size.ws_col, size.ws_row, size.ws_xpixel, size.ws_ypixel};
  }

  static SizeAnswers SizeAnswersOf(const TerminalAnswers& answers) {
    return {{answers.cell_width, answers.cell_height}, {answers.text_width, answers.text_height}};
  }

  enum class Leaving { kForGood, kForAStop };

  // Puts the terminal back as it was found: main screen, cursor, settings. What
  // is still owed of a frame goes first; when the terminal does not take it in a
  // moment, the rest is dropped and whatever sequence it was in is ended. What
  // puts the screen back and is not taken in a moment is written later, at the
  // end of the process by a process of its own. The last frame's report is
  // waited for a moment, so that it does not reach the shell as typing. Nothing
  // here allocates: memory may be what ran out.
  void Restore(Leaving leaving) {
    if (!taken_) return;
    taken_ = false;
    const bool whole = Flush(Clock::now() + kRestorePatience);
    pending_.clear();
    sent_ = 0;
    if (gone_) restore_kept.length = 0;  // the settings alone can be put back
    // A frame cut short is ended first: ESC ends a control sequence or a string
    // anywhere; with the backslash it is a string terminator, which means
    // nothing outside a string.
    const std::size_t sent = WriteBack(whole ? 2 : 0);
    if (!gone_) AwaitReport();
    FinishPutBack(sent, leaving == Leaving::kForGood);
    restore_kept.settings = false;
    restore_kept.length = 0;
    SetEmergencyRestore(nullptr);
  }

  // Whether the terminal is known to answer: then its report is always waited for.
  bool ReportsTrusted() const {
    return decoder_.Answers().attributes || decoder_.CursorReports() > 0;
  }

  // Whether the terminal has yet to take the last frame: it has not said where
  // the cursor is since. One that has answered nothing is waited for a while.
  bool Behind() const {
    if (decoder_.CursorReportsOwed() == 0) return false;
    return ReportsTrusted() || Clock::now() < report_asked_at_ + kSilentTerminal;
  }

  // Reads the report of the last frame, when it is owed, for a moment at most;
  // the keys read meanwhile came after the end.
  void AwaitReport() {
    if (!ReportsTrusted()) return;
    ReadAnswers([this] { return decoder_.CursorReportsOwed() == 0; }, nullptr);
  }

  bool HasUnsentOutput() const { return sent_ < pending_.size(); }

  // Adds `bytes` to what the terminal is owed and sends what it takes now.
  void Send(std::string_view bytes) {
    if (gone_) return;
    pending_ += bytes;
    Flush(Clock::now());
  }

  // Sends what the terminal is owed, waiting for it to take more until
  // `give_up`; false while some is still owed.
  bool Flush(TimePoint give_up) {
    switch (WriteUntil(output_, pending_, sent_, give_up)) {
      case Sent::kAll:
        break;
      case Sent::kOwed:
        return false;
      case Sent::kFailing:
        retry_output_at_ = Clock::now() + kRetryOutputAfter;
        return false;
      case Sent::kGone:
        gone_ = true;  // nothing more can be shown
        break;
    }
    pending_.clear();
    sent_ = 0;
    return true;
  }

  bool DeliverKeys(const std::vector<KeyEvent>& keys, EventSink& sink) {
    for (const KeyEvent& key : keys) sink.Deliver(key);
    return !keys.empty();
  }

  // Reads a byte at a time until a key is complete or nothing more has come, so
  // that keys typed after the one that ends the run stay for the shell.
  bool ReadKeys(EventSink& sink) {
    bool read_any = false;
    for (;;) {
      unsigned char byte;
      const ssize_t n = read(STDIN_FILENO, &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n != 1) {
        // Readable yet nothing to read, or an error that is for good: the
        // terminal has hung up. One of the moment is tried at the next wake.
        const bool gone = n == 0 ? input_ready_ && !read_any : !FailureMayPass(STDIN_FILENO, errno);
        input_ready_ = false;
        if (gone) sink.Deliver(SignalEvent{SIGHUP});
        return gone;
      }
      read_any = true;
      last_byte_ = Clock::now();
      if (DeliverKeys(decoder_.Feed(std::string_view(reinterpret_cast<const char*>(&byte), 1)),
                      sink)) {
        input_ready_ = false;
        return true;
      }
    }
  }

  // Sends the rest of the last frame as the terminal takes it, then renders and
  // sends what changed; while the terminal still owes the last frame, the
  // changes wait and add up. The rest goes whether or not anything changed: the
  // wait wakes when the terminal takes output again, and a frame left half sent
  // until the next change would show a broken picture for a whole pause.
  void Present() {
    if (!taken_) return;
    if (!Flush(Clock::now())) return;
    if (!repaint_all_ && changed_.Empty()) return;
    if (Behind()) return;
    winsize size{};
    ioctl(output_.fd, TIOCGWINSZ, &size);
    const Size cell = CellOf(size);
    // Sixels are drawn at the terminal's own pixel size, so it must say what it is.
    const bool pixels = images_ != ImageProtocol::kNone &&
                        (images_ != ImageProtocol::kSixel || (cell.width > 0 && cell.height > 0));
    PixelPicture picture;
    if (pixels) {
      picture = FitPixels(size.ws_col, size.ws_row, cell);
    } else {
      picture.cells = FitCells(size.ws_col, size.ws_row, cell);
    }
    const bool full = repaint_all_ || !(picture.cells == area_) || picture.image != image_size_ ||
                      kitty_.Tiles() > kMostKittyTiles;
    const Rect changed = full ? WholeScreen : changed_;
    repaint_all_ = false;
    changed_ = {};

    std::string frame;
    if (full) {
      frame += "\x1b[0m" + BlackBackground(style_.cells.colours) + "\x1b[2J";
      area_ = picture.cells;
      image_size_ = picture.image;
      // Where erasing leaves the terminal's own background, black is written.
      if (!style_.cells.bce) {
        frame += BlackAround(size.ws_col, size.ws_row, area_, style_.cells.colours);
      }
      row_canvases_.clear();
      cells_.assign(
          static_cast<std::size_t>(area_.Width()) * static_cast<std::size_t>(area_.Height()), {});
      shown_cells_.clear();
      memo_.Clear();
    }
    // A step to a picture shown before in this layout is sent as it was then.
    const FrameMemo::Key key = FrameMemo::KeyOf(*screen_);
    if (area_.Empty()) {
      if (full) frame += "\x1b[H\x1b[0m" + std::string(kNote.substr(0, size.ws_col));
    } else if (full) {
      frame += pixels ? WholeImage(picture) : CellStep(changed, key);
    } else if (const FrameMemo::Step* kept = memo_.StepBetween(shown_key_, key);
               kept != nullptr && (pixels || memo_.Rendered(key) != nullptr)) {
      if (!pixels) shown_cells_ = cells_ = *memo_.Rendered(key);
      frame += StepBytes(*kept);
    } else {
      FrameMemo::Step step = pixels ? ImageStep(picture) : FrameMemo::Step{CellStep(changed, key)};
      frame += StepBytes(step);
      memo_.KeepStep(shown_key_, key, std::move(step));
    }
    if (pixels && !area_.Empty()) {
      if (!shown_) shown_ = std::make_unique<Screen>();
      *shown_ = *screen_;
    }
    shown_key_ = key;
    if (frame.empty()) return;
    // The cursor is left at the picture's top left: where a frame leaves it, a
    // terminal that is resized keeps the rows below it, and the shell's lines
    // above would be pushed out.
    std::string end = "\x1b[0m" + std::string(kEndFrame) +
                      (area_.Empty() ? MoveTo(0, 0) : MoveTo(area_.left, area_.top));
    if (decoder_.CursorReportsOwed() == 0) {
      end += kAskCursor;
      decoder_.ExpectCursorReport();
      report_asked_at_ = Clock::now();
    }
    Send(std::string(kBeginFrame) + frame + end);
  }

  // A canvas of one row of `columns` cells.
  Canvas NewRowCanvas(int columns) {
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_geometry(config, columns, 1);
    chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SYMBOLS);
    // Cells take their colours from the picture afterwards.
    chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
    // Where cells are few, each shows much and the most careful choice of symbols
    // keeps the lamps round; in a big terminal the quicker choice looks the same
    // at a third of the work.
    chafa_canvas_config_set_work_factor(
        config, area_.Width() * area_.Height() <= kCarefulCells ? 1.0F : 0.5F);
    chafa_canvas_config_set_color_extractor(config, CHAFA_COLOR_EXTRACTOR_MEDIAN);
    chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
    chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
    chafa_canvas_config_set_optimizations(config, CHAFA_OPTIMIZATION_REUSE_ATTRIBUTES);
    ChafaSymbolMap* symbols = chafa_symbol_map_new();
    chafa_symbol_map_add_by_tags(symbols, style_.symbols);
    if (style_.cells.symbols == CellSymbols::kBlocks) {
      // The upper and lower halves only: a terminal that draws block characters
      // from a font whose glyphs are shorter than the cell leaves seams at the
      // edges of every other block character.
      chafa_symbol_map_add_by_range(symbols, kUpperHalf, kUpperHalf);
      chafa_symbol_map_add_by_range(symbols, kLowerHalf, kLowerHalf);
    }
    chafa_canvas_config_set_symbol_map(config, symbols);
    chafa_symbol_map_unref(symbols);
    Canvas canvas(chafa_canvas_new(config));
    chafa_canvas_config_unref(config);
    return canvas;
  }

  // Renders the rows of cells over `changed` anew, one row at a time. The screen
  // is first averaged down to the renderer's own 8 x 8 pixels a cell, so that it
  // scales nothing itself and each row comes out as it would in a whole picture.
  // The renderer blends colours where a cell covers an edge; each cell takes
  // the nearest of the palette colours that the screen has under it.
  void DrawRows(const Rect& changed) {
    constexpr int kCellPixels = 8;
    const int columns = area_.Width();
    const int rows = area_.Height();
    const int width = columns * kCellPixels;
    // A cell's pixels depend only on the screen under it: only the columns of
    // cells over the change are rendered, and the rows of them, with the edges
    // of the next.
    const int first = std::max(0, changed.top * rows / ScreenHeight - 1);
    const int last = std::min(rows - 1, changed.bottom * rows / ScreenHeight + 1);
    const int left = std::max(0, changed.left * columns / ScreenWidth - 1);
    const int right = std::min(columns - 1, changed.right * columns / ScreenWidth + 1);
    ChafaCanvas* canvas = RowCanvas(right - left + 1);
    AverageScreen(*screen_, palette_, width, rows * kCellPixels, first * kCellPixels,
                  (last + 1) * kCellPixels - 1, rgb_, left * kCellPixels,
                  (right + 1) * kCellPixels - 1);
    const std::size_t row_bytes = static_cast<std::size_t>(width) * kCellPixels * 3;
    for (int row = first; row <= last; ++row) {
      chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8,
                                   rgb_.data() + static_cast<std::size_t>(row) * row_bytes +
                                       static_cast<std::size_t>(left) * kCellPixels * 3,
                                   (right - left + 1) * kCellPixels, kCellPixels, width * 3);
      ColoursUnderRow(*screen_, columns, rows, row, present_);
      PictureCell* out =
          cells_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(columns);
      for (int x = left; x <= right; ++x) {
        gint fg = 0, bg = 0;
        chafa_canvas_get_colors_at(canvas, x - left, 0, &fg, &bg);
        const std::uint16_t present = present_[static_cast<std::size_t>(x)];
        PictureCell cell;
        cell.symbol = chafa_canvas_get_char_at(canvas, x - left, 0);
        cell.ink = static_cast<std::uint8_t>(
            NearestPresentColour(static_cast<std::uint32_t>(std::max(fg, 0)), present, palette_));
        cell.paper = static_cast<std::uint8_t>(
            NearestPresentColour(static_cast<std::uint32_t>(std::max(bg, 0)), present, palette_));
        out[x] = ShownCell(cell, style_.cells.colours, style_.cells.symbols);
      }
    }
  }

  // A canvas of one row of `columns` cells, kept until the layout changes: the
  // changes of a run are few and of few widths.
  ChafaCanvas* RowCanvas(int columns) {
    for (const auto& [width, canvas] : row_canvases_) {
      if (width == columns) return canvas.get();
    }
    if (row_canvases_.size() >= 8) row_canvases_.erase(row_canvases_.begin());
    row_canvases_.emplace_back(columns, NewRowCanvas(columns));
    return row_canvases_.back().second.get();
  }

  // The whole screen as an image placed at its cells.
  std::string WholeImage(const PixelPicture& picture) {
    if (images_ == ImageProtocol::kKitty) {
      return MoveTo(area_.left, area_.top) + kitty_.Picture(*screen_, palette_, picture);
    }
    return PlaceImage(images_ == ImageProtocol::kSixel
                          ? SixelPicture(*screen_, palette_, picture)
                          : Iterm2Picture(*screen_, palette_, picture));
  }

  // What changed since the image shown, as an image of the whole cells over it.
  FrameMemo::Step ImageStep(const PixelPicture& picture) {
    switch (images_) {
      case ImageProtocol::kKitty:
        return {"", KittyChangeTile(*shown_, *screen_, palette_, picture)};
      case ImageProtocol::kSixel:
        return {PlaceImage(SixelChange(*shown_, *screen_, palette_, picture))};
      default:
        return {PlaceImage(Iterm2Change(*shown_, *screen_, palette_, picture))};
    }
  }

  // The bytes of a step: as they were, or a kitty tile placed above the others.
  std::string StepBytes(const FrameMemo::Step& step) {
    if (step.tile.data.empty()) return step.bytes;
    return MoveTo(area_.left + step.tile.cells.left, area_.top + step.tile.cells.top) +
           kitty_.Place(step.tile);
  }

  // An image sent with the cursor at its cell; the frame's end moves it on.
  static std::string PlaceImage(const ImagePiece& piece) {
    if (piece.bytes.empty()) return {};
    return MoveTo(piece.column, piece.row) + piece.bytes;
  }

  // The cells of picture `key`, the screen as it is, rendered over `changed`
  // (or taken as they were rendered before), and the bytes that show them.
  std::string CellStep(const Rect& changed, FrameMemo::Key key) {
    if (const FrameMemo::Cells* rendered = memo_.Rendered(key)) {
      cells_ = *rendered;
    } else {
      DrawRows(changed);
      memo_.KeepRendered(key, cells_);
    }
    return UpdateCells(cells_, shown_cells_, area_, style_.cells.colours, palette_);
  }

  // How long output that failed for a moment waits before it is tried again.
  static constexpr auto kRetryOutputAfter = std::chrono::milliseconds{10};

  termios saved_{};
  TerminalOutput output_;
  bool taken_ = false;   // raw input and the alternate screen are ours
  bool gone_ = false;    // the terminal can no longer be written
  std::string pending_;  // what the terminal is owed, from `sent_` on
  std::size_t sent_ = 0;
  TimePoint retry_output_at_{};
  Style style_;
  ImageProtocol images_ = ImageProtocol::kNone;
  TerminalAnswers heeded_;                            // what the terminal said, as last acted on
  TerminalCellSize cell_size_;                        // the cells' pixels, as far as known
  std::vector<KeyEvent> early_keys_;                  // typed while the terminal was being asked
  std::unique_ptr<Screen> shown_;                     // as the image shows it, once there is one
  KittyLayers kitty_;                                 // the kitty images that the terminal holds
  std::vector<std::pair<int, Canvas>> row_canvases_;  // by their width in cells
  const Screen* screen_ = nullptr;
  Palette palette_{};
  Rect changed_;
  bool repaint_all_ = false;
  Rect area_;                             // where the picture stands, in cells
  Size image_size_;                       // and the size of its image in pixels
  std::vector<PictureCell> cells_;        // as last rendered, row by row
  std::vector<PictureCell> shown_cells_;  // as last sent
  FrameMemo memo_;                        // steps between pictures shown in this layout
  FrameMemo::Key shown_key_ = 0;          // the picture the terminal shows
  std::vector<std::uint16_t> present_;    // the palette colours under a row's cells
  std::vector<std::uint8_t> rgb_;
  TerminalKeyDecoder decoder_;
  TimePoint last_byte_{};
  bool input_ready_ = false;
  TimePoint report_asked_at_{};  // when the last frame's report was asked for
};

}  // namespace

std::unique_ptr<Host> MakeTerminalHost() {
  return std::make_unique<TerminalHost>();
}

}  // namespace platform
