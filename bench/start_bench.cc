// Benchmark of the window's start and the whole program's memory against the web engine's floor.
//
// On a virtual display with a window manager (as the window tests run), alternating, each run on a
// fresh home, configuration and engine data directory:
//   zerin          the host with a profile of the given document as the page leaves it after its
//                  first start (one start of the page, not counted, completes and saves it), in
//                  its default window;
//   floor, same    webkit_floor (a minimal WebKitGTK window of the same client size) showing the
//                  same page from a host started once before the runs;
//   floor, trivial webkit_floor showing a trivial static page from that host.
// Each run is timed from just before the process is started to the engine's web process started,
// to its window mapped, to its first
// picture that is not a plain colour (painted: for ZERIN its boot text, before any of its modules
// ran), and to the interface drawn: the window's picture (its client area, read from the display
// server every 40 ms) stops changing for 2 s and is not a plain colour; drawn is when that picture
// first showed. All three are measured the same way from outside, so neither the engine's snapshot
// nor a hook in the program adds work to what is measured. Then, idle and drawn (2 s after drawn),
// the whole program's memory: the proportional set size (PSS) of the process and all its
// descendants (the engine's network and web processes).
//
//   start_bench --document FILE [--runs N] [--trace] [--pictures DIR] [--quiet SECONDS]
//
// --trace prints when each picture changed and each process's PSS; --pictures keeps each run's
// settled window as DIR/run-R-P.png; --quiet sets how long a picture must stay unchanged (2 s).

#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "desktop.h"
#include "goal.h"
#include "json/json.h"
#include "test_support.h"

// After the project's headers: Xlib defines Status and Bool as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace {

using namespace zerin::testing;
using zerin::bench::median;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A screen that holds ZERIN's default window with its frame.
constexpr int kScreenWidth = 1600;
constexpr int kScreenHeight = 1200;
constexpr auto kPictureInterval = 40ms;
// The engine's overlay scrollbar at the client area's right edge shows when a page grows longer
// than the window and fades out by itself over seconds, in the same way in every program: it is
// left out of the pictures, so that "drawn" means the page, not the scrollbar's fading.
constexpr int kScrollbarColumns = 16;
constexpr auto kGiveUp = 90s;
// A program whose threads ran or waited to run for at most this share of a second, over the last
// second, counts as idle.
constexpr double kIdleShare = 0.1;

constexpr char kTrivialPage[] =
    "<!doctype html><html lang=\"ko\"><head><meta charset=\"utf-8\"><title>ZERIN</title></head>"
    "<body><h1>ZERIN</h1><p>A trivial static page.</p></body></html>\n";

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The parent of every process, read from /proc.
std::map<pid_t, pid_t> parents() {
  std::map<pid_t, pid_t> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::string stat = readFile(entry.path() / "stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    out[std::stoi(name)] = parent;
  }
  return out;
}

// `root` and all its descendants.
std::vector<pid_t> processTree(pid_t root) {
  std::map<pid_t, pid_t> all = parents();
  std::vector<pid_t> tree = {root};
  for (size_t i = 0; i < tree.size(); ++i) {
    for (const auto& [pid, parent] : all) {
      if (parent == tree[i]) tree.push_back(pid);
    }
  }
  return tree;
}

// The PSS of `root` and its descendants, in MiB; with `each`, each process's on standard error.
double treePssMiB(pid_t root, bool each) {
  long kib = 0;
  for (pid_t pid : processTree(root)) {
    std::string proc = "/proc/" + std::to_string(pid);
    std::istringstream rollup(readFile(proc + "/smaps_rollup"));
    std::string line;
    while (std::getline(rollup, line)) {
      if (!line.starts_with("Pss:")) continue;
      long one = std::stol(line.substr(4));
      kib += one;
      if (each) {
        std::string name = readFile(proc + "/comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        std::fprintf(stderr, "    %-24s %8.1f MiB\n", name.c_str(), one / 1024.0);
      }
    }
  }
  return kib / 1024.0;
}

// Whether the engine's web process runs below `root`.
bool hasWebProcess(pid_t root) {
  std::vector<pid_t> tree = processTree(root);
  return std::any_of(tree.begin() + 1, tree.end(), [](pid_t pid) {
    return readFile("/proc/" + std::to_string(pid) + "/comm").starts_with("WebKitWebProces");
  });
}

// How long the threads of `root` and its descendants have run or waited to run, in seconds (the
// scheduler's figures: on a loaded machine a busy program waits for a processor as much as it
// runs).
double treeBusySeconds(pid_t root) {
  long long ns = 0;
  for (pid_t pid : processTree(root)) {
    std::error_code ignored;
    for (const auto& task :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
      std::istringstream stat(readFile(task.path() / "schedstat"));
      long long running = 0, waiting = 0;
      if (stat >> running >> waiting) ns += running + waiting;
    }
  }
  return ns / 1e9;
}

// Ends `root` and its descendants and waits until all are gone.
void endTree(pid_t root) {
  std::vector<pid_t> tree = processTree(root);
  for (pid_t pid : tree) ::kill(pid, SIGTERM);
  auto alive = [&] {
    return std::any_of(tree.begin() + 1, tree.end(), [](pid_t p) { return ::kill(p, 0) == 0; });
  };
  auto until = Clock::now() + 5s;
  bool rootGone = false;
  while (Clock::now() < until) {
    rootGone = rootGone || ::waitpid(root, nullptr, WNOHANG) == root;
    if (rootGone && !alive()) return;
    std::this_thread::sleep_for(20ms);
  }
  for (pid_t pid : tree) ::kill(pid, SIGKILL);
  if (!rootGone) ::waitpid(root, nullptr, 0);
  while (alive()) std::this_thread::sleep_for(20ms);
}

// Pictures of one window's client area through the display server's shared memory.
class WindowPictures {
 public:
  explicit WindowPictures(const std::string& display) {
    x_ = XOpenDisplay(display.c_str());
    if (!x_) throw std::runtime_error("cannot open display " + display);
    if (!XShmQueryExtension(x_)) throw std::runtime_error("the display has no MIT-SHM");
  }
  ~WindowPictures() {
    release();
    XCloseDisplay(x_);
  }
  WindowPictures(const WindowPictures&) = delete;
  WindowPictures& operator=(const WindowPictures&) = delete;

  bool viewable(XWindow w) {
    XWindowAttributes a;
    return XGetWindowAttributes(x_, w, &a) && a.map_state == IsViewable;
  }

  // The window's picture now, its pixels without padding bits; empty when it cannot be read.
  std::vector<uint32_t> take(XWindow w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(x_, w, &a) || a.map_state != IsViewable) return {};
    if (!image_ || image_->width != a.width || image_->height != a.height) {
      release();
      image_ = XShmCreateImage(x_, a.visual, a.depth, ZPixmap, nullptr, &shm_, a.width, a.height);
      if (!image_) return {};
      shm_.shmid = ::shmget(IPC_PRIVATE, image_->bytes_per_line * image_->height, IPC_CREAT | 0600);
      shm_.shmaddr = image_->data = static_cast<char*>(::shmat(shm_.shmid, nullptr, 0));
      shm_.readOnly = False;
      XShmAttach(x_, &shm_);
      XSync(x_, False);
      ::shmctl(shm_.shmid, IPC_RMID, nullptr);
      mask_ = a.visual->red_mask | a.visual->green_mask | a.visual->blue_mask;
    }
    if (!XShmGetImage(x_, w, image_, 0, 0, AllPlanes)) return {};
    const int width = std::max(1, image_->width - kScrollbarColumns);
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * image_->height);
    uint32_t* out = pixels.data();
    for (int y = 0; y < image_->height; ++y) {
      if (image_->bits_per_pixel == 32) {
        const char* row = image_->data + static_cast<size_t>(y) * image_->bytes_per_line;
        std::memcpy(out, row, width * sizeof(uint32_t));
        for (int x = 0; x < width; ++x) out[x] &= mask_;
      } else {
        for (int x = 0; x < width; ++x) out[x] = XGetPixel(image_, x, y) & mask_;
      }
      out += width;
    }
    return pixels;
  }

 private:
  void release() {
    if (!image_) return;
    XShmDetach(x_, &shm_);
    XSync(x_, False);
    XDestroyImage(image_);
    ::shmdt(shm_.shmaddr);
    image_ = nullptr;
  }

  Display* x_ = nullptr;
  XImage* image_ = nullptr;
  XShmSegmentInfo shm_{};
  unsigned long mask_ = 0;
};

bool plainColour(const std::vector<uint32_t>& p) {
  return std::all_of(p.begin(), p.end(), [&](uint32_t v) { return v == p.front(); });
}

struct Figures {
  double engine = 0;  // the engine's web process started
  double mapped = 0;
  double painted = 0;  // the first picture that is not a plain colour
  double drawn = 0;
  double memory = 0;
  ScreenBox client;  // the window's client area, once drawn
};

struct Program {
  std::string label;
  std::string path;
  std::vector<std::string> args;
  std::string dataFrom;  // copied into the run's data root when not empty
};

struct Options {
  std::string document;
  int runs = 5;
  bool trace = false;       // when each picture changed and each process's PSS, on standard error
  std::string picturesDir;  // where each run's settled window is kept; none when empty
  Clock::duration quiet = 2s;  // how long a picture must stay unchanged to count as drawn
};

Figures measure(TestDesktop& desktop, WindowPictures& pictures, const Program& program,
                const std::string& runDir, const Options& o) {
  fs::create_directories(runDir);
  std::vector<std::string> args = program.args;
  if (!program.dataFrom.empty()) {
    fs::copy(program.dataFrom, runDir + "/root", fs::copy_options::recursive);
    args.insert(args.end(), {"-data-root", runDir + "/root"});
  }
  std::map<std::string, std::optional<std::string>> env = {
      {"DISPLAY", desktop.display()},
      {"WAYLAND_DISPLAY", std::nullopt},
      {"GDK_BACKEND", "x11"},
      {"HOME", runDir + "/home"},
      {"XDG_CONFIG_HOME", runDir + "/config"},
      {"XDG_DATA_HOME", runDir + "/data"},
      {"XDG_CACHE_HOME", runDir + "/cache"},
  };
  Clock::time_point start = Clock::now();
  pid_t pid = spawnProgram(program.path, args, env, runDir + "/out", runDir + "/err");
  struct EndOnReturn {
    pid_t pid;
    ~EndOnReturn() { endTree(pid); }
  } end{pid};
  auto failed = [&](const std::string& what) {
    return std::runtime_error(program.label + ": " + what + "\n" + readFile(runDir + "/err"));
  };

  Figures f;
  // When the engine's web process first shows among the program's descendants.
  auto noteEngine = [&] {
    if (f.engine == 0 && hasWebProcess(pid)) f.engine = seconds(Clock::now() - start);
  };
  std::optional<XWindow> window;
  while (!window || !pictures.viewable(*window)) {
    noteEngine();
    if (Clock::now() - start > kGiveUp) throw failed("no window mapped");
    if (::waitpid(pid, nullptr, WNOHANG) == pid) throw failed("ended before its window showed");
    if (!window) window = desktop.findWindow(pid);
    if (!window || !pictures.viewable(*window)) std::this_thread::sleep_for(5ms);
  }
  f.mapped = seconds(Clock::now() - start);

  // The picture counts as settled once it has not changed for `quiet` while the program was idle
  // over the last second (a page still busy may show its loading text for longer than that), or
  // for five times `quiet` whatever the program does.
  std::vector<uint32_t> last;
  Clock::time_point changed = Clock::now(), next = changed;
  std::deque<std::pair<Clock::time_point, double>> busy;
  auto idle = [&] {
    return busy.back().first - busy.front().first >= 900ms &&
           busy.back().second - busy.front().second <= kIdleShare * seconds(1s);
  };
  for (;;) {
    std::this_thread::sleep_until(next);
    next += kPictureInterval;
    Clock::time_point taken = Clock::now();
    noteEngine();
    busy.emplace_back(taken, treeBusySeconds(pid));
    while (taken - busy.front().first > 1s) busy.pop_front();
    std::vector<uint32_t> picture = pictures.take(*window);
    if (picture != last) {
      changed = taken;
      if (f.painted == 0 && !picture.empty() && !plainColour(picture)) {
        f.painted = seconds(taken - start);
      }
      if (o.trace)
        std::fprintf(stderr, "  %s: picture changed at %.3f s\n", program.label.c_str(),
                     seconds(taken - start));
      last = std::move(picture);
    } else if (taken - changed >= o.quiet && (idle() || taken - changed >= 5 * o.quiet) &&
               !last.empty() && !plainColour(last)) {
      break;
    }
    if (taken - start > kGiveUp) throw failed("its picture did not settle");
  }
  f.drawn = seconds(changed - start);
  f.memory = treePssMiB(pid, o.trace);
  f.client = desktop.clientSize(*window);
  if (!o.picturesDir.empty()) {
    desktop.screenshot(o.picturesDir + "/" + fs::path(runDir).filename().string() + ".png",
                       desktop.frame(*window));
  }
  return f;
}

// "1.79 (1.70–1.95)": the median and the spread of one figure.
std::string summary(const std::vector<Figures>& runs, double Figures::*which, int decimals) {
  std::vector<double> v;
  for (const Figures& f : runs) v.push_back(f.*which);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.*f (%.*f–%.*f)", decimals, median(v), decimals,
                *std::min_element(v.begin(), v.end()), decimals,
                *std::max_element(v.begin(), v.end()));
  return buf;
}

double medianOf(const std::vector<Figures>& runs, double Figures::*which) {
  std::vector<double> v;
  for (const Figures& f : runs) v.push_back(f.*which);
  return median(v);
}

std::string executableDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// The options; nothing when they are not understood.
std::optional<Options> parseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool valued = i + 1 < argc;
    if (a == "--document" && valued) {
      o.document = argv[++i];
    } else if (a == "--runs" && valued) {
      o.runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--pictures" && valued) {
      o.picturesDir = argv[++i];
    } else if (a == "--quiet" && valued) {
      o.quiet = std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(std::max(0.2, std::atof(argv[++i]))));
    } else if (a == "--trace") {
      o.trace = true;
    } else {
      return std::nullopt;
    }
  }
  if (o.document.empty()) return std::nullopt;
  return o;
}

int run(int argc, char** argv) {
  std::optional<Options> options = parseOptions(argc, argv);
  std::string text = options ? readFile(options->document) : "";
  if (text.empty()) {
    std::fprintf(stderr,
                 "usage: start_bench --document FILE [--runs N] [--trace] [--pictures DIR] "
                 "[--quiet SECONDS]\n");
    return 2;
  }
  const Options& o = *options;
  const std::string& document = o.document;
  const int runs = o.runs;

  auto parsed = zerin::json::read(text);
  const zerin::json::Value* characters = parsed ? parsed->find("characters") : nullptr;
  if (!characters || !characters->isArray()) {
    std::fprintf(stderr, "start_bench: %s holds no document with characters\n", document.c_str());
    return 2;
  }
  const std::string roster = std::to_string(characters->size()) + " characters";

  ScratchDir scratch;
  const std::string install = scratch / "install";
  installWebFiles(install);
  writeFile(install + "/web/trivial.html", kTrivialPage);

  // The host the floor loads the page from.
  ServeOnlyHost served(install, scratch / "served");
  Reply seeded = httpPost(served.port(), "/api/state", text);
  if (seeded.status != 200) {
    throw std::runtime_error("seed the profile: " + std::to_string(seeded.status) + " " +
                             seeded.body + seeded.error);
  }
  const std::string floor = executableDir() + "/webkit_floor";
  TestDesktop desktop(kScreenWidth, kScreenHeight);
  WindowPictures pictures(desktop.display());

  // The page completes a document it has not seen (its settings, tasks, the week's reset) and saves
  // it at its first start; a player's profile has been through that. One start of the page, not
  // counted, does it, and the document as it then stands is every zerin run's profile.
  (void)measure(desktop, pictures, {"warm-up", floor, {served.url(), "1052", "1001"}, ""},
                scratch / "warm-up", o);
  const std::string profile = scratch / "profile";
  fs::copy(scratch / "served", profile, fs::copy_options::recursive);

  // The floor's window takes the client size ZERIN's default window had in the first run.
  std::vector<Program> programs = {
      {"zerin", programPath("zerin"), {"-base-dir", install}, profile},
      {"floor, same page", floor, {served.url()}, ""},
      {"floor, trivial page", floor, {served.url() + "trivial.html"}, ""},
  };

  std::vector<std::vector<Figures>> figures(programs.size());
  std::printf("start: %d alternating runs on a %dx%d virtual display\n", runs, kScreenWidth,
              kScreenHeight);
  std::printf("%-22s %10s %10s %11s %10s %13s %10s\n", "run", "engine (s)", "mapped (s)",
              "painted (s)", "drawn (s)", "memory (MiB)", "client");
  std::fflush(stdout);
  for (int r = 0; r < runs; ++r) {
    for (size_t p = 0; p < programs.size(); ++p) {
      std::string dir = scratch / ("run-" + std::to_string(r) + "-" + std::to_string(p));
      Figures f = measure(desktop, pictures, programs[p], dir, o);
      figures[p].push_back(f);
      std::printf("%-22s %10.2f %10.2f %11.2f %10.2f %13.1f %5dx%d\n", programs[p].label.c_str(),
                  f.engine, f.mapped, f.painted, f.drawn, f.memory, f.client.width,
                  f.client.height);
      if (r == 0 && p == 0) {
        for (size_t q = 1; q < programs.size(); ++q) {
          programs[q].args.push_back(std::to_string(f.client.width));
          programs[q].args.push_back(std::to_string(f.client.height));
        }
      }
      std::fflush(stdout);
    }
  }

  std::printf("medians (min–max):\n");
  for (size_t p = 0; p < programs.size(); ++p) {
    std::printf("%-22s engine %s s, mapped %s s, painted %s s, drawn %s s, memory %s MiB\n",
                programs[p].label.c_str(), summary(figures[p], &Figures::engine, 2).c_str(),
                summary(figures[p], &Figures::mapped, 2).c_str(),
                summary(figures[p], &Figures::painted, 2).c_str(),
                summary(figures[p], &Figures::drawn, 2).c_str(),
                summary(figures[p], &Figures::memory, 1).c_str());
  }
  auto ratio = [&](size_t p, double Figures::*which) {
    return medianOf(figures[0], which) / medianOf(figures[p], which);
  };
  std::printf("zerin against the same page (not a goal): mapped %.2f, drawn %.2f, memory %.2f\n",
              ratio(1, &Figures::mapped), ratio(1, &Figures::drawn), ratio(1, &Figures::memory));
  using zerin::bench::figure;
  using zerin::bench::goalLine;
  const std::string floorTrivial = ", against a WebKitGTK window's trivial page";
  goalLine("start to drawn, " + roster + floorTrivial,
           figure(medianOf(figures[0], &Figures::drawn), "s", 2),
           figure(medianOf(figures[2], &Figures::drawn), "s", 2), ratio(2, &Figures::drawn), false,
           1.10);
  goalLine("whole program's memory (PSS with the engine) drawn and idle, " + roster + floorTrivial,
           figure(medianOf(figures[0], &Figures::memory), "MiB"),
           figure(medianOf(figures[2], &Figures::memory), "MiB"), ratio(2, &Figures::memory), false,
           1.15);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "start_bench: %s\n", e.what());
    return 1;
  }
}
