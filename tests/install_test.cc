// The installed layout: what `cmake --install` puts where, and that the launcher it installs starts
// a host that finds its interface files and its worker beside its own file.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "base/testing/test_clock.h"
#include "test_support.h"

namespace zerin::testing {
namespace {

namespace fs = std::filesystem;

// The build tree is installed into a scratch prefix with the cmake program and build directory the
// build passes in as ZERIN_CMAKE and ZERIN_BUILD_DIR.
TEST(InstallTest, ProgramsInterfaceIconAndDesktopEntry) {
  ScratchDir scratch;
  std::string prefix = scratch / "prefix";
  ProcessResult install =
      runProgram(ZERIN_CMAKE, {"--install", ZERIN_BUILD_DIR, "--prefix", prefix});
  // Nothing below means anything if the install failed, so both streams are printed and the test
  // stops.
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;

  std::string lib = prefix + "/lib/zerin";
  // fs::canonical resolves links, so bin/zerin must lead to the program under lib/zerin.
  EXPECT_EQ(fs::canonical(prefix + "/bin/zerin"), fs::canonical(lib + "/zerin"));
  for (const char* program : {"zerin", "kestral"}) {
    SCOPED_TRACE(program);
    EXPECT_EQ(::access((lib + "/" + program).c_str(), X_OK), 0);
  }
  EXPECT_EQ(readFile(lib + "/web/ZERIN.html"), readFile(sourceDir() + "/web/ZERIN.html"));
  EXPECT_EQ(readFile(lib + "/assets/initial_state.json"),
            readFile(sourceDir() + "/assets/initial_state.json"));
  EXPECT_EQ(readFile(prefix + "/share/icons/hicolor/scalable/apps/zerin.svg"),
            readFile(sourceDir() + "/data/zerin.svg"));

  // Each expected key line must be followed by a newline, so a prefix of a longer line does not
  // count.
  std::string entry = readFile(prefix + "/share/applications/zerin.desktop");
  for (std::string line : {"[Desktop Entry]", "Type=Application", "Name=ZERIN", "Icon=zerin",
                           "Terminal=false", "StartupWMClass=zerin"}) {
    EXPECT_NE(entry.find(line + "\n"), std::string::npos) << line;
  }
  // Exec holds the absolute path of the installed launcher under this prefix.
  EXPECT_NE(entry.find("\nExec=" + prefix + "/bin/zerin\n"), std::string::npos) << entry;

  // The launcher without options: the interface is found beside the installed program.
  pid_t pid = spawnProgram(prefix + "/bin/zerin", {"-serve-only", "-data-root", scratch / "root"},
                           {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}},
                           scratch / "out", scratch / "err");
  std::string url;
  // url is set only once a whole first line is present in the output file, so a half-written URL
  // is never parsed.
  waitUntil([&] {
    std::string out = readFile(scratch / "out");
    if (out.find('\n') != std::string::npos) url = out.substr(0, out.find('\n'));
    return !url.empty();
  });
  ASSERT_FALSE(url.empty()) << readFile(scratch / "err");
  // The port is read after the last colon. std::stoi stops at the trailing slash.
  auto port = static_cast<unsigned short>(std::stoi(url.substr(url.rfind(':') + 1)));
  Reply page = httpGet(port, "/");
  EXPECT_EQ(page.status, 200);
  std::string served = readFile(sourceDir() + "/web/ZERIN.html");
  // The served page is the source page with every occurrence of the endpoint placeholder removed.
  // The search restarts from the beginning after each erase.
  for (size_t at; (at = served.find("__ZERIN_INTEGRATED_ENDPOINT__")) != std::string::npos;)
    served.erase(at, std::string("__ZERIN_INTEGRATED_ENDPOINT__").size());
  EXPECT_EQ(page.body, served);
  Reply asset = httpGet(port, "/assets/initial_state.json");
  EXPECT_EQ(asset.status, 200);
  ::kill(-pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);

  // The installed window module loads: without a display the window itself is what fails.
  ProcessResult windowed = runProgram(prefix + "/bin/zerin", {"-data-root", scratch / "root"},
                                      {{"DISPLAY", std::nullopt},
                                       {"WAYLAND_DISPLAY", std::nullopt},
                                       {"ZERIN_WINDOW_STATE_PATH", scratch / "window_state.json"},
                                       {"ZERIN_MAIN_WEBVIEW2_PATH", scratch / "webview"}});
  // The installed module loads, so the failure is the missing display's, not a module load error.
  EXPECT_EQ(windowed.exitCode, 1);
  EXPECT_NE(windowed.err.find(" ZERIN: WebView2 initialization returned nil\n"), std::string::npos)
      << windowed.err;
}

}  // namespace
}  // namespace zerin::testing
