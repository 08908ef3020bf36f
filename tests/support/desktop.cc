/*
 * Runs a private X desktop for window tests and drives a program under test from outside through
 * the X protocol. TestDesktop starts Xvfb on a free display, opens one Xlib connection and starts
 * openbox, then waits until the window manager announces itself on the root window. Its queries
 * read window properties and the window tree. Its actions are client messages sent to the root
 * window for the window manager to carry out. WindowedHost launches `zerin` on that display and
 * polls for its window, its listening port and its exit. commandPage and runPageCommand exchange
 * commands with a page through the state document.
 */
#include "desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unordered_set>
#include <vector>

namespace zerin::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::ostream& operator<<(std::ostream& out, const ScreenBox& b) {
  return out << "(" << b.x << ", " << b.y << ") " << b.width << " x " << b.height;
}

namespace {

// Windows vanish while tests look at them; Xlib's default handler would end the test program.
int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

// Tries each directory of PATH in order and returns the first executable match. Without PATH it
// searches /usr/bin and /bin. Throws when nothing matches.
std::string findInPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = dir + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  throw std::runtime_error(program + " is not installed");
}

// Starts the X server on the first free display number, which it writes to a pipe.
pid_t startServer(int width, int height, std::string& name) {
  // Resolved before the fork, so a missing Xvfb throws in the test process instead of failing
  // silently in the child.
  std::string server = findInPath("Xvfb");
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid == 0) {
    // A test program that dies abruptly (a crash, a sanitizer's abort) takes its display with it,
    // and the window manager, which loses its connection, with that.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::close(fds[0]);
    // Xvfb's own output goes to /dev/null; only the display number comes back, through the pipe
    // named by -displayfd.
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::string fd = std::to_string(fds[1]);
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    ::execl(server.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
            "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  // Each poll waits up to 20 s for more bytes and the loop ends at the first newline. So "3\n",
  // even if it arrives in pieces, becomes ":3" below.
  while (number.find('\n') == std::string::npos && ::poll(&p, 1, 20000) > 0) {
    char buf[16];
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, n);
  }
  ::close(fds[0]);
  // Without a newline, Xvfb either closed the pipe or stayed silent, so it is killed and reaped
  // before throwing.
  if (number.find('\n') == std::string::npos) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    throw std::runtime_error("Xvfb did not start");
  }
  name = ":" + number.substr(0, number.find('\n'));
  return pid;
}

// Sends SIGTERM, then checks 100 times at 20 ms intervals (2 s in all) before falling back to
// SIGKILL. A pid of 0 or less is skipped, which makes repeated shutdowns harmless.
void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(20ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// One property of a window as a list of 32-bit items (longs, as Xlib hands them over).
std::vector<long> property32(Display* x, XWindow w, Atom property, Atom type) {
  Atom actualType;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::vector<long> out;
  // The length 1024 counts 32-bit units. A missing property, another type or another format leaves
  // the result empty, which callers read as "not set".
  if (XGetWindowProperty(x, w, property, 0, 1024, False, type, &actualType, &format, &count, &after,
                         &data) == Success &&
      data && format == 32) {
    const long* items = reinterpret_cast<const long*>(data);
    out.assign(items, items + count);
  }
  if (data) XFree(data);
  return out;
}

// Same read as property32 but keeps 8-bit data as bytes; 4096 32-bit units allow up to 16384 bytes
// of text.
std::string utf8Property(Display* x, XWindow w, Atom property, Atom type) {
  Atom actualType;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(x, w, property, 0, 4096, False, type, &actualType, &format, &count, &after,
                         &data) == Success &&
      data && format == 8) {
    out.assign(reinterpret_cast<const char*>(data), count);
  }
  if (data) XFree(data);
  return out;
}

// Sums a colour channel's bits from a pixel under `mask` into 0..255.
unsigned channel(unsigned long pixel, unsigned long mask) {
  // Shifts the mask down to its lowest set bit and scales the field to 0..255. For mask 0xF800,
  // shift is 11 and max is 31, so a field of 16 gives 16*255/31 = 131.
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  unsigned long max = mask >> shift;
  return static_cast<unsigned>(((pixel & mask) >> shift) * 255 / max);
}

}  // namespace

TestDesktop::TestDesktop(int width, int height) {
  server_ = startServer(width, height, name_);
  // Installed before the display is opened, so it covers every request made on x_.
  XSetErrorHandler(ignoreXErrors);
  x_ = XOpenDisplay(name_.c_str());
  // A throwing constructor runs no destructor, so the server started above must be stopped here.
  if (!x_) {
    stop(server_);
    throw std::runtime_error("cannot open display " + name_);
  }
  // HOME points into the scratch directory so openbox reads and writes no configuration of the
  // real user.
  windowManager_ = spawnProgram(findInPath("openbox"), {"--sm-disable"},
                                {{"DISPLAY", name_}, {"HOME", scratch_.path()}},
                                scratch_ / "wm.out", scratch_ / "wm.err");
  bool managed = waitUntil(
      [&] {
        // Polls every 50 ms for up to 20 s until the root window carries a
        // _NET_SUPPORTING_WM_CHECK window. Before that, client messages sent to the root would not
        // be acted on.
        return !property32(x_, DefaultRootWindow(x_), atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW)
                    .empty();
      },
      20s);
  if (!managed) {
    // Read before shutDown so the error text survives even if stopping the manager changes the
    // file.
    std::string err = readFile(scratch_ / "wm.err");
    shutDown();
    throw std::runtime_error("the window manager did not start: " + err);
  }
}

TestDesktop::~TestDesktop() { shutDown(); }

// Stops the window manager first, then closes the connection, then stops the server. Each handle
// is reset, so the destructor after an explicit call finds nothing left to stop.
void TestDesktop::shutDown() {
  stop(windowManager_);
  windowManager_ = -1;
  if (x_) XCloseDisplay(x_);
  x_ = nullptr;
  stop(server_);
  server_ = -1;
}

// With only_if_exists False the server creates the atom when it is missing. Lookups of atoms
// nobody has set yet therefore still compare correctly, and simply match nothing.
unsigned long TestDesktop::atom(const char* name) { return XInternAtom(x_, name, False); }

// Goes through the manager's _NET_CLIENT_LIST, so only windows it manages are found. It skips
// windows whose _NET_WM_PID is absent or different and compares the UTF-8 _NET_WM_NAME exactly.
std::optional<XWindow> TestDesktop::findWindow(pid_t pid, const std::string& title) {
  std::vector<long> clients =
      property32(x_, DefaultRootWindow(x_), atom("_NET_CLIENT_LIST"), XA_WINDOW);
  for (long c : clients) {
    XWindow w = static_cast<XWindow>(c);
    std::vector<long> owner = property32(x_, w, atom("_NET_WM_PID"), XA_CARDINAL);
    if (owner.empty() || owner[0] != pid) continue;
    if (title.empty() || utf8Property(x_, w, atom("_NET_WM_NAME"), atom("UTF8_STRING")) == title) {
      return w;
    }
  }
  return std::nullopt;
}

// The window manager reparents clients into decoration windows, so the top-level child of the root
// holds the placed position. A failed tree query or geometry call returns an all-zero box.
ScreenBox TestDesktop::frame(XWindow w) {
  // The frame is the window's ancestor just below the root.
  XWindow current = w;
  for (;;) {
    XWindow root, parent;
    XWindow* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x_, current, &root, &parent, &children, &count)) return {};
    if (children) XFree(children);
    if (parent == root) break;
    current = parent;
  }
  XWindow root;
  int x, y;
  unsigned width, height, border, depth;
  if (!XGetGeometry(x_, current, &root, &x, &y, &width, &height, &border, &depth)) return {};
  // Adds the border on both sides: a 800 x 600 frame with border 1 reports 802 x 602.
  return {x, y, static_cast<int>(width + 2 * border), static_cast<int>(height + 2 * border)};
}

// The client's coordinates are relative to its frame, so only width and height are kept; the
// border is excluded.
ScreenBox TestDesktop::clientSize(XWindow w) {
  XWindow root;
  int x, y;
  unsigned width, height, border, depth;
  if (!XGetGeometry(x_, w, &root, &x, &y, &width, &height, &border, &depth)) return {};
  return {0, 0, static_cast<int>(width), static_cast<int>(height)};
}

// Reads the property as a list of atoms and reports whether any of them equals the named atom.
bool TestDesktop::propertyHolds(XWindow w, const char* property, const char* value) {
  Atom wanted = atom(value);
  for (long a : property32(x_, w, atom(property), XA_ATOM)) {
    if (static_cast<Atom>(a) == wanted) return true;
  }
  return false;
}

bool TestDesktop::hasState(XWindow w, const char* state) {
  return propertyHolds(w, "_NET_WM_STATE", state);
}

bool TestDesktop::hasType(XWindow w, const char* type) {
  return propertyHolds(w, "_NET_WM_WINDOW_TYPE", type);
}

bool TestDesktop::maximised(XWindow w) {
  // Requires both axes, so a window maximised only vertically counts as not maximised.
  return hasState(w, "_NET_WM_STATE_MAXIMIZED_VERT") && hasState(w, "_NET_WM_STATE_MAXIMIZED_HORZ");
}

bool TestDesktop::minimised(XWindow w) { return hasState(w, "_NET_WM_STATE_HIDDEN"); }

// Joins instance name and class with "/", keeping the slash when either part is missing. Returns
// an empty string when the window has no WM_CLASS.
std::string TestDesktop::windowClass(XWindow w) {
  XClassHint hint{};
  if (!XGetClassHint(x_, w, &hint)) return "";
  std::string out = std::string(hint.res_name ? hint.res_name : "") + "/" +
                    (hint.res_class ? hint.res_class : "");
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return out;
}

bool TestDesktop::hasIcon(XWindow w) {
  return !property32(x_, w, atom("_NET_WM_ICON"), XA_CARDINAL).empty();
}

// Builds a 32-bit client message naming `w` and sends it to the root window with the substructure
// masks. That is where an EWMH window manager listens for such requests; XFlush sends it at once.
void TestDesktop::sendToRoot(XWindow w, const char* type, long a0, long a1, long a2, long a3) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = atom(type);
  e.xclient.format = 32;
  e.xclient.data.l[0] = a0;
  e.xclient.data.l[1] = a1;
  e.xclient.data.l[2] = a2;
  e.xclient.data.l[3] = a3;
  XSendEvent(x_, DefaultRootWindow(x_), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &e);
  XFlush(x_);
}

void TestDesktop::setMaximised(XWindow w, bool on) {
  // Source 2: a pager or panel acting for the user, which window managers always obey.
  sendToRoot(w, "_NET_WM_STATE", on ? 1 : 0,
             static_cast<long>(atom("_NET_WM_STATE_MAXIMIZED_VERT")),
             static_cast<long>(atom("_NET_WM_STATE_MAXIMIZED_HORZ")), 2);
}

// The ICCCM request to iconify; IconicState asks the manager to minimise the window.
void TestDesktop::minimise(XWindow w) { sendToRoot(w, "WM_CHANGE_STATE", IconicState); }

void TestDesktop::restoreFromMinimised(XWindow w) {
  // Activating with source 2 asks the manager to show and focus the window, which also brings it
  // back from minimised.
  sendToRoot(w, "_NET_ACTIVE_WINDOW", 2, CurrentTime);
}

// The timestamp comes first, then source 2, as _NET_CLOSE_WINDOW orders its data.
void TestDesktop::close(XWindow w) { sendToRoot(w, "_NET_CLOSE_WINDOW", CurrentTime, 2); }

void TestDesktop::pressReturn(XWindow w) {
  // XTest keys go to whichever window has the input focus. So the window is activated and focus is
  // polled for up to 2 s before the key is faked.
  sendToRoot(w, "_NET_ACTIVE_WINDOW", 2, CurrentTime);
  waitUntil(
      [&] {
        XWindow focus;
        int revert;
        XGetInputFocus(x_, &focus, &revert);
        return focus == w;
      },
      2s);
  KeyCode ret = XKeysymToKeycode(x_, XK_Return);
  // A press then a release, with no delay, both sent by the flush below.
  XTestFakeKeyEvent(x_, ret, True, CurrentTime);
  XTestFakeKeyEvent(x_, ret, False, CurrentTime);
  XFlush(x_);
}

// Each poll compares the new frame with the previous one and resets the count on any change. After
// 20 s the last frame is returned whether or not it settled.
ScreenBox TestDesktop::settledFrame(XWindow w) {
  ScreenBox last = frame(w);
  int same = 0;
  waitUntil(
      [&] {
        ScreenBox now = frame(w);
        same = now == last ? same + 1 : 0;
        last = now;
        return same >= 16;  // unchanged for 800 ms
      },
      20s);
  return last;
}

size_t TestDesktop::screenshot(const std::string& path, std::optional<ScreenBox> area) {
  XWindow root = DefaultRootWindow(x_);
  XWindowAttributes attrs;
  XGetWindowAttributes(x_, root, &attrs);
  // Without `area` the whole root window is captured.
  ScreenBox box = area.value_or(ScreenBox{0, 0, attrs.width, attrs.height});
  XImage* image = XGetImage(x_, root, box.x, box.y, box.width, box.height, AllPlanes, ZPixmap);
  // When the image cannot be read, no file is written and the count is 0.
  if (!image) return 0;
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, box.width, box.height);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  // Counts raw pixel values as the server stores them, before conversion to 8-bit RGB.
  std::unordered_set<unsigned long> colours;
  for (int y = 0; y < box.height; ++y) {
    for (int x = 0; x < box.width; ++x) {
      unsigned long p = XGetPixel(image, x, y);
      colours.insert(p);
      // Rows are addressed through the rowstride, which can exceed width * 3, and each pixel takes
      // three bytes: red, green, blue.
      guchar* out = pixels + y * stride + x * 3;
      out[0] = static_cast<guchar>(channel(p, image->red_mask));
      out[1] = static_cast<guchar>(channel(p, image->green_mask));
      out[2] = static_cast<guchar>(channel(p, image->blue_mask));
    }
  }
  XDestroyImage(image);
  // Creates missing parent directories, so artifact paths need no setup.
  fs::create_directories(fs::path(path).parent_path());
  gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return colours.size();
}

std::optional<PngImage> readPng(const std::string& path) {
  // Checks the detected format before decoding, so a file of another image type yields nothing
  // instead of being decoded.
  GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), nullptr, nullptr);
  if (!format) return std::nullopt;
  gchar* name = gdk_pixbuf_format_get_name(format);
  bool png = name && std::string(name) == "png";
  g_free(name);
  if (!png) return std::nullopt;
  GdkPixbuf* image = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  if (!image) return std::nullopt;
  PngImage out{gdk_pixbuf_get_width(image), gdk_pixbuf_get_height(image), 0};
  const guchar* pixels = gdk_pixbuf_get_pixels(image);
  int stride = gdk_pixbuf_get_rowstride(image);
  int channels = gdk_pixbuf_get_n_channels(image);
  std::unordered_set<uint32_t> colours;
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      // Packs red, green and blue into one value and ignores any fourth channel. Two pixels
      // differing only in alpha count as one colour.
      colours.insert(uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
    }
  }
  g_object_unref(image);
  out.colours = colours.size();
  return out;
}

// `done` is checked before the deadline, so it runs at least once even with a zero timeout.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(50ms);
  }
}

unsigned short listeningPort(pid_t pid) {
  std::unordered_set<std::string> sockets;
  std::error_code ec;
  // Collects the socket inodes among the process's open descriptors: "socket:[12345]" gives
  // "12345" (8 leading and 1 trailing characters cut). Errors leave the set empty and the result
  // 0.
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::string target = fs::read_symlink(entry.path(), ec).string();
    if (target.rfind("socket:[", 0) == 0) sockets.insert(target.substr(8, target.size() - 9));
  }
  // Reads only the IPv4 table. Each row names the local address as hex address:port, and the inode
  // in the tenth field.
  std::ifstream table("/proc/" + std::to_string(pid) + "/net/tcp");
  std::string line;
  std::getline(table, line);  // heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    if (state != "0A" || !sockets.count(inode)) continue;  // 0A: listening
    // The port is the hex text after the colon: "00000000:1F90" gives 8080. The first listening
    // socket of this process wins.
    return static_cast<unsigned short>(std::stoul(local.substr(local.find(':') + 1), nullptr, 16));
  }
  return 0;
}

std::string artifactPath(const std::string& name) {
  // Under the build directory, outside any scratch directory, so screenshots stay after the run.
  return std::string(ZERIN_BINARY_DIR) + "/test-artifacts/" + name;
}

std::string placementFile(const ScratchDir& scratch) {
  // None of the nested directories on this path is created here.
  return scratch / "placement/not/yet/made/window_state.json";
}

WindowedHost::WindowedHost(TestDesktop& desktop, const std::string& baseDir,
                           const ScratchDir& scratch,
                           const std::map<std::string, std::optional<std::string>>& env,
                           const std::vector<std::string>& args)
    : desktop_(desktop) {
  // Empties WAYLAND_DISPLAY and sets GDK_BACKEND to x11 so the program draws on the test display.
  // Its configuration, web-view data and placement file stay in `scratch`.
  std::map<std::string, std::optional<std::string>> all = {
      {"DISPLAY", desktop.display()},
      {"WAYLAND_DISPLAY", std::nullopt},
      {"GDK_BACKEND", "x11"},
      {"XDG_CONFIG_HOME", scratch / "config"},
      {"ZERIN_WINDOW_STATE_PATH", placementFile(scratch)},
      {"ZERIN_MAIN_WEBVIEW2_PATH", scratch / "webview"},
  };
  // Map assignment lets `env` replace these defaults; a null value then drops the variable when
  // the environment is built.
  for (const auto& [name, value] : env) all[name] = value;
  // Shared by all hosts in the test program, so each run writes its own zerin-N.out and
  // zerin-N.err.
  static int runs = 0;
  std::string log = scratch / ("zerin-" + std::to_string(++runs));
  errPath_ = log + ".err";
  std::vector<std::string> argv = {"-base-dir", baseDir, "-data-root", scratch / "root"};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_ = spawnProgram(programPath("zerin"), argv, all, log + ".out", errPath_);
}

WindowedHost::~WindowedHost() {
  // status_ is set once running() has reaped the process, and a reaped pid must not be signalled
  // again. The group kill reaches children, since spawnProgram makes the program a group leader.
  if (!status_ && pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

XWindow WindowedHost::window() {
  std::optional<XWindow> w;
  if (!waitUntil(
          [&] {
            // Stops polling as soon as the process ends, so a crash fails quickly instead of after
            // 30 s. The title must match the fixed string exactly.
            return (w = desktop_.findWindow(pid_, "ZERIN | 아이온2 캐릭터 주간 통합 관리"))
                       .has_value() ||
                   !running();
          },
          30s) ||
      !w) {
    throw std::runtime_error("no window appeared; standard error: " + stderrText());
  }
  desktop_.settledFrame(*w);
  return *w;
}

unsigned short WindowedHost::port() {
  unsigned short port = 0;
  // Stops waiting when the process ends, then throws with its standard error if no port was found.
  waitUntil([&] { return (port = listeningPort(pid_)) != 0 || !running(); }, 30s);
  if (!port) throw std::runtime_error("zerin listens on no port: " + stderrText());
  return port;
}

// Caches the exit status, since a process can be reaped only once. A death by signal is recorded
// as -1.
bool WindowedHost::running() {
  if (status_) return false;
  int status;
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return false;
}

// Returns the cached status, so -1 means the process ended by a signal.
std::optional<int> WindowedHost::waitForExit(std::chrono::seconds timeout) {
  if (!waitUntil([&] { return !running(); }, timeout)) return std::nullopt;
  return status_;
}

std::string WindowedHost::stderrText() const { return readFile(errPath_); }

std::string commandPage(const std::string& commands) {
  // The page polls /api/state every 100 ms and runs a command only when its id is above the last
  // one handled. It writes testReply into the same document and posts the whole document back.
  // Errors are swallowed so polling continues.
  return R"(<!doctype html>
<meta charset="utf-8">
<title>command page</title>
<body style="margin:0;background:#1d5c7a;color:#fff;font:24px sans-serif">
<p id="status">waiting for commands</p>
<script>
async function run(name) {
)" + commands +
         R"(
}
let done = 0;
async function answer(name) {
  try {
    return await run(name);
  } catch (e) {
    return 'rejected: ' + (e && e.message !== undefined ? e.message : e);
  }
}
async function poll() {
  try {
    const doc = await (await fetch('/api/state')).json();
    const command = doc.testCommand;
    if (command && command.id > done) {
      done = command.id;
      document.getElementById('status').textContent = 'running ' + command.name;
      doc.testReply = {id: command.id, value: await answer(command.name)};
      await fetch('/api/state', {method: 'POST', headers: {'Content-Type': 'application/json'},
                                 body: JSON.stringify(doc)});
    }
  } catch (e) {}
  setTimeout(poll, 100);
}
poll();
</script>
)";
}

json::Value runPageCommand(WindowedHost& host, const std::string& name) {
  // Ids grow across all calls in the test program, so each command is newer than any a page has
  // already handled.
  static int id = 0;
  ++id;
  // Replaces the whole state with an empty character list plus the command.
  std::string doc = R"({"schemaVersion":1,"characters":[],"testCommand":{"id":)" +
                    std::to_string(id) + R"(,"name":")" + name + R"("}})";
  Reply posted = httpPost(host.port(), "/api/state", doc);
  if (posted.status != 200) {
    throw std::runtime_error("command " + name + " not posted: " + posted.body + posted.error);
  }
  json::Value answer;
  bool answered = waitUntil(
      [&] {
        json::Value state = parseJSON(httpGet(host.port(), "/api/state").body);
        const json::Value* reply = state.find("testReply");
        const json::Value* replyId = reply ? reply->find("id") : nullptr;
        // Compares the id as number text, so a reply left by an earlier command is ignored until
        // the page answers this one.
        if (!replyId || replyId->numberText() != std::to_string(id)) return false;
        answer = *reply->find("value");
        return true;
      },
      30s);
  if (!answered) throw std::runtime_error("the page never answered " + name);
  return answer;
}

}  // namespace zerin::testing
