// Run from a folder of a test's choosing: writes where it thinks it lives into
// the error log, which goes beside the running executable.

#include "base_dir.h"
#include "error_log.h"
#include "text.h"

int main() {
  tallemor::_append_error_log("base directory: " + tallemor::path_to_utf8(tallemor::BASE_DIR()));
  return 0;
}
