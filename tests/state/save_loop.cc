// Child of the crash test: saves numbered documents through the store until it is killed.
// Usage: state_save_loop DATA_FILE INITIAL_FILE SAFETY_DIR FIRST_SEQ [keep-going]
// Writes one byte to standard output when it starts saving; exits 3 if a save fails, or with
// keep-going writes the failure to standard error and saves on.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "crash_docs.h"
#include "state/store.h"

int main(int argc, char** argv) {
  using namespace zerin::state;
  if (argc != 5 && !(argc == 6 && std::string(argv[5]) == "keep-going")) return 2;
  const bool keepGoing = argc == 6;
  Store store = newStore(argv[1], argv[2], argv[3]);
  long long seq = std::atoll(argv[4]);
  if (::write(1, "r", 1) != 1) return 2;
  for (;; ++seq) {
    auto s = store.save(crashtest::crashDoc(seq));
    if (!s) {
      std::fprintf(stderr, "save %lld: %s\n", seq, s.error().text().c_str());
      if (!keepGoing) return 3;
    }
  }
}
