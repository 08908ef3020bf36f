// Child processes on Windows: CreateProcessW inside a job object of their own, so that a kill (and
// the end of the host) reaches everything the child started. Standard error arrives through a
// named pipe read with overlapped I/O, so one thread waits for the child, the pipe and the caller's
// cancellation together, as the POSIX backend does with poll.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

#include "platform/process.h"
#include "platform/win32/system_win32.h"

namespace zerin::platform {
namespace {

using win32::Handle;

// The argument as the C runtime's command-line parser reads it back: quoted when it holds a blank,
// a tab or a quote (or is empty), with backslashes doubled only where they precede a quote.
std::wstring quoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

std::wstring_view envKey(std::wstring_view entry) {
  // Entries such as "=C:=C:\x" (the current directory per drive) start with "=".
  size_t eq = entry.find(L'=', 1);
  return entry.substr(0, eq);
}

bool sameKey(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The host's environment with `extra` added, as the block CreateProcessW takes: "K=V\0...\0\0". An
// extra entry replaces a host entry of the same name (names ignore letter case on Windows).
std::wstring environmentBlock(const std::vector<std::wstring>& extra) {
  std::wstring block;
  wchar_t* env = GetEnvironmentStringsW();
  for (const wchar_t* e = env; e && *e; e += wcslen(e) + 1) {
    std::wstring_view entry(e);
    bool replaced = false;
    for (const auto& x : extra) replaced = replaced || sameKey(envKey(x), envKey(entry));
    if (!replaced) block.append(entry).push_back(L'\0');
  }
  if (env) FreeEnvironmentStringsW(env);
  for (const auto& x : extra) block.append(x).push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

struct StderrPipe {
  Handle read;   // overlapped, ours
  Handle write;  // inheritable, the child's standard error
};

Result<StderrPipe> makeStderrPipe(const std::string& program) {
  static std::atomic<unsigned> counter{0};
  std::wstring name = L"\\\\.\\pipe\\zerin-stderr-" + std::to_wstring(GetCurrentProcessId()) +
                      L"-" + std::to_wstring(counter++) + L"-" + std::to_wstring(GetTickCount64());
  StderrPipe p;
  p.read.reset(CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 65536, 0,
      nullptr));
  if (!p.read) return fail(win32::lastError("start " + program));
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  p.write.reset(CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr));
  if (!p.write) return fail(win32::lastError("start " + program));
  return p;
}

Result<Handle> openNul(DWORD access, const std::string& program) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  Handle h(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                       0, nullptr));
  if (!h) return fail(win32::lastError("start " + program));
  return h;
}

// A job that ends every process in it when its last handle closes, so that not even a crash of the
// host leaves a worker behind.
Result<Handle> makeJob(const std::string& program) {
  Handle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return fail(win32::lastError("start " + program));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                               sizeof limits)) {
    return fail(win32::lastError("start " + program));
  }
  return job;
}

struct Child {
  Handle process;
  Handle job;
};

// Starts the child suspended, puts it into its job and lets it run. Only the three standard
// handles are inherited.
Result<Child> spawn(const ProcessSpec& spec, HANDLE in, HANDLE out, HANDLE err) {
  auto program = win32::toWide(spec.program);
  if (!program) return fail(win32::badPathError("start " + spec.program));
  std::wstring commandLine = quoteArgument(*program);
  for (const auto& a : spec.args) {
    auto wide = win32::toWide(a);
    if (!wide)
      return fail(Error("argument holds a NUL or invalid UTF-8").wrap("start " + spec.program));
    commandLine += L" " + quoteArgument(*wide);
  }
  std::vector<std::wstring> extra;
  for (const auto& e : spec.extraEnv) {
    auto wide = win32::toWide(e);
    if (!wide)
      return fail(
          Error("environment entry holds a NUL or invalid UTF-8").wrap("start " + spec.program));
    extra.push_back(*wide);
  }
  std::wstring env = environmentBlock(extra);

  HANDLE inherited[] = {in, out, err};
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> listBuf(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBuf.data());
  bool haveList = InitializeProcThreadAttributeList(list, 1, 0, &size) &&
                  UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                            sizeof inherited, nullptr, nullptr);

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in;
  si.StartupInfo.hStdOutput = out;
  si.StartupInfo.hStdError = err;
  DWORD flags = CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT;
  if (haveList) {
    si.lpAttributeList = list;
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  if (spec.hidden) {
    si.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
    si.StartupInfo.wShowWindow = SW_HIDE;
    flags |= CREATE_NO_WINDOW;
  }

  ZERIN_TRY_ASSIGN(Handle job, makeJob(spec.program));
  PROCESS_INFORMATION pi{};
  BOOL started = CreateProcessW(program->c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                                env.data(), nullptr, &si.StartupInfo, &pi);
  DWORD startErr = GetLastError();
  if (haveList) DeleteProcThreadAttributeList(list);
  if (!started) return fail(win32::systemError("start " + spec.program, startErr));
  Child child{Handle(pi.hProcess), std::move(job)};
  Handle thread(pi.hThread);
  if (!AssignProcessToJobObject(child.job.get(), child.process.get())) {
    Error e = win32::lastError("start " + spec.program);
    TerminateProcess(child.process.get(), 1);
    return fail(e);
  }
  ResumeThread(thread.get());
  return child;
}

void appendBounded(std::string& out, const char* data, size_t n) {
  if (out.size() < kMaxStderr) out.append(data, std::min(n, kMaxStderr - out.size()));
}

// The reading side of the standard-error pipe: one overlapped read in flight at a time.
class StderrReader {
 public:
  StderrReader(HANDLE pipe, std::string& out)
      : pipe_(pipe), out_(out), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    overlapped_.hEvent = event_.get();
  }
  ~StderrReader() {
    if (pending_) {
      CancelIoEx(pipe_, &overlapped_);
      DWORD n = 0;
      GetOverlappedResult(pipe_, &overlapped_, &n, TRUE);
    }
  }

  bool open() const { return open_; }
  HANDLE event() const { return event_.get(); }

  // Starts reads until one is left pending or the pipe has closed.
  void start() {
    while (open_ && !pending_) {
      ResetEvent(event_.get());
      DWORD n = 0;
      if (ReadFile(pipe_, buf_, sizeof buf_, &n, &overlapped_)) {
        appendBounded(out_, buf_, n);
        continue;
      }
      if (GetLastError() == ERROR_IO_PENDING) {
        pending_ = true;
      } else {
        open_ = false;  // broken pipe: every writer has gone
      }
    }
  }

  // Takes in the read whose event fired, then starts the next.
  void complete() {
    DWORD n = 0;
    pending_ = false;
    if (GetOverlappedResult(pipe_, &overlapped_, &n, FALSE)) {
      appendBounded(out_, buf_, n);
    } else {
      open_ = false;
    }
    start();
  }

 private:
  HANDLE pipe_;
  std::string& out_;
  Handle event_;
  OVERLAPPED overlapped_{};
  char buf_[16384];
  bool pending_ = false;
  bool open_ = true;
};

}  // namespace

std::string ProcessOutcome::describe() const {
  if (killed) return "killed";
  return exitCode == 0 ? std::string() : "exit status " + std::to_string(exitCode);
}

Result<ProcessOutcome> runProcess(std::stop_token stop, const ProcessSpec& spec) {
  if (stop.stop_requested()) return fail(cancelledError());
  ZERIN_TRY_ASSIGN(StderrPipe pipe, makeStderrPipe(spec.program));
  ZERIN_TRY_ASSIGN(Handle nulIn, openNul(GENERIC_READ, spec.program));
  ZERIN_TRY_ASSIGN(Handle nulOut, openNul(GENERIC_WRITE, spec.program));
  Handle cancel(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!cancel) return fail(win32::lastError("start " + spec.program));

  ZERIN_TRY_ASSIGN(Child child, spawn(spec, nulIn.get(), nulOut.get(), pipe.write.get()));
  // Only the child holds the writing end now, so the pipe breaks when the child's tree is gone.
  pipe.write.reset();
  nulIn.reset();
  nulOut.reset();

  std::stop_callback onStop(stop, [&cancel] { SetEvent(cancel.get()); });
  ProcessOutcome outcome;
  StderrReader reader(pipe.read.get(), outcome.stderrText);
  reader.start();
  for (;;) {
    HANDLE waits[] = {cancel.get(), child.process.get(), reader.event()};
    DWORD count = reader.open() ? 3 : 2;
    DWORD r = WaitForMultipleObjects(count, waits, FALSE, INFINITE);
    if (r == WAIT_OBJECT_0) {
      TerminateJobObject(child.job.get(), 1);
      WaitForSingleObject(child.process.get(), 5000);
      outcome.killed = true;
      outcome.cancelled = true;
      return outcome;
    }
    if (r == WAIT_OBJECT_0 + 1) break;
    if (r == WAIT_OBJECT_0 + 2) {
      reader.complete();
      continue;
    }
    break;  // a failed wait: treat the child as ended and collect what there is
  }

  DWORD code = 0;
  GetExitCodeProcess(child.process.get(), &code);
  outcome.exitCode = static_cast<int>(code);
  // End whatever the child left behind, then collect the rest of standard error. A straggler that
  // somehow kept the pipe open is not waited for beyond a short grace.
  TerminateJobObject(child.job.get(), 1);
  const auto graceEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (reader.open() && !stop.stop_requested()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    graceEnd - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) break;
    if (WaitForSingleObject(reader.event(), static_cast<DWORD>(left)) != WAIT_OBJECT_0) break;
    reader.complete();
  }
  return outcome;
}

int processID() { return static_cast<int>(GetCurrentProcessId()); }

Result<std::string> executablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return fail(win32::lastError("GetModuleFileName"));
    if (n < buf.size()) {
      buf.resize(n);
      return win32::fromWide(buf);
    }
    buf.resize(buf.size() * 2);
  }
}

const char* workerProgramFileName() { return "KESTRAL.exe"; }

std::vector<std::string> commandLineArguments(int, char**) {
  int n = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::string> args;
  for (int i = 1; argv && i < n; ++i) args.push_back(win32::fromWide(argv[i]));
  if (argv) LocalFree(argv);
  return args;
}

std::string environmentValue(const std::string& name) {
  auto key = win32::toWide(name);
  if (!key) return {};
  std::wstring buf(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(key->c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      return win32::fromWide(buf);
    }
    buf.resize(n);
  }
}

Status setEnvironment(const std::string& name, const std::string& value) {
  auto key = win32::toWide(name);
  auto wide = win32::toWide(value);
  if (!key || !wide || key->empty() || key->find(L'=') != std::wstring::npos) {
    return fail(win32::systemError("setenv " + name, ERROR_INVALID_PARAMETER));
  }
  if (!SetEnvironmentVariableW(key->c_str(), wide->c_str())) {
    return fail(win32::lastError("setenv " + name));
  }
  // The C runtime keeps a copy of its own, which getenv reads.
  _wputenv_s(key->c_str(), wide->c_str());
  return {};
}

}  // namespace zerin::platform
