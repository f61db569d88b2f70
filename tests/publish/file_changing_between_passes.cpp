// The tests' build of tallemor_publish: between pack's two readings of the
// files, the file named by TALLEMOR_TEST_CHANGE takes the content of the one
// named by TALLEMOR_TEST_CHANGE_TO, rewritten in place as another program
// still writing it would. Without both variables it is the program itself.

#include <cstdlib>
#include <filesystem>

#include "between_passes.h"

void between_passes() {
  const char* target = std::getenv("TALLEMOR_TEST_CHANGE");
  const char* content = std::getenv("TALLEMOR_TEST_CHANGE_TO");
  if (target == nullptr || content == nullptr) return;
  std::filesystem::copy_file(content, target, std::filesystem::copy_options::overwrite_existing);
}
