// Linked into every test executable, so the tests behave the same under
// ctest, the workflow preset or when a binary is run by hand.

#include <cstdlib>

extern "C" {

// One-time allocations of system libraries that live until the process ends.
const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libsecret-1.so\n"
         "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n";
}

const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

}  // extern "C"

namespace {

// Windows under test never need a display, and the test servers on loopback
// must never be reached through a proxy from the environment.
const bool test_environment = [] {
#ifdef _WIN32
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) _putenv_s("QT_QPA_PLATFORM", "offscreen");
  _putenv_s("NO_PROXY", "127.0.0.1,localhost");
  _putenv_s("no_proxy", "127.0.0.1,localhost");
#else
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // A player's own launcher.properties must not reach the tests.
  setenv("XDG_CONFIG_HOME", "/nonexistent/tallemor-tests/config", 1);
  setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  setenv("no_proxy", "127.0.0.1,localhost", 1);
#endif
  return true;
}();

}  // namespace
