// The release extension's text as a release carries it: every text is read
// or refused with the extension's own error, and what is read names a channel
// a publisher could write and reads back the same once written again.

#include "fuzz_check.h"
#include "release_channel.h"
#include "release_extension.h"

using namespace tallemor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = fuzzing::as_text(data, size);
  ReleaseExtension extension;
  try {
    extension = parse_release_extension(text);
  } catch (const ReleaseExtensionError&) {
    return 0;
  }
  FUZZ_CHECK(extension.format == RELEASE_EXTENSION_FORMAT);
  FUZZ_CHECK(!extension.channel || !channel_name_problem(*extension.channel));
  FUZZ_CHECK(parse_release_extension(serialise_release_extension(extension)) == extension);
  return 0;
}
