// tallemor_publish verify ARCHIVE --public-key PUB [--public-key PUB...]

#include <iostream>

#include "archive_entry.h"
#include "chunk_check.h"
#include "command_options.h"
#include "commands.h"
#include "key_input.h"
#include "member_names.h"
#include "name_rules.h"
#include "release_archive.h"
#include "text.h"

namespace {

// Members the launcher would refuse to write whatever the manifest says.
std::vector<std::string> unwritable_members(const tallemor::ZipReader& archive) {
  // Problems are gathered over the whole archive instead of stopping at the first, so one run
  // shows them all. A member can add several lines: one for its name, one for encryption and one
  // for its compression.
  std::vector<std::string> problems;
  for (std::uint64_t index = 0; index < archive.member_count(); ++index) {
    const std::string name = archive.member_name(index);
    if (!tallemor::is_listed_member(name)) continue;
    const tallemor::ArchiveEntry entry = tallemor::classify_entry(name, true);
    // The drive test goes first and excludes the entry's own refusal, so a name is reported for
    // one reason only.
    if (tallemor::is_drive_absolute(tallemor::member_relative_name(name))) {
      problems.push_back("'" + name + "' reads on Windows as a path on another drive.");
    } else if (entry.refusal) {
      problems.push_back(*entry.refusal);
    }
    const tallemor::ZipMemberStat stat = archive.member_stat(index);
    if (stat.encrypted) problems.push_back("'" + name + "' is encrypted.");
    if (!tallemor::compression_supported(stat.compression)) {
      problems.push_back("'" + name + "' is compressed with " + tallemor::compression_name(stat.compression) +
                         ", which the launcher does not read.");
    }
  }
  return problems;
}

// Returns 1 so that run_verify can pass it straight on as its own result.
int refused(const std::string& archive, const std::vector<std::string>& reasons) {
  std::cerr << archive << " is not a release the launcher accepts:\n";
  for (const auto& reason : reasons) std::cerr << "  " << reason << "\n";
  return 1;
}

}  // namespace

int run_verify(const std::vector<std::string>& arguments) {
  const CommandOptions options(arguments, {.positional_count = 1,
                                           .required = {"--public-key"},
                                           .repeatable = {"--public-key"}});
  const std::string& archive_name = options.positional(0);
  // Read before the try block, so an error about the keys reaches the caller and is not reported
  // as a fault of the archive. The order of the keys matters later: release.key_index is a
  // position in this list.
  const auto keys = public_keys_from_arguments(options.values("--public-key"));

  try {
    const tallemor::ZipReader archive(tallemor::path_from_utf8(archive_name));
    // The signature is checked before anything else in the archive is judged, since all later
    // checks rely on this manifest. An ArchiveError thrown from here on ends in the catch below as
    // a refusal with a single reason.
    const tallemor::SignedManifest release =
        tallemor::read_signed_manifest(archive, keys, std::chrono::system_clock::now());
    std::vector<std::string> problems = unwritable_members(archive);
    for (auto& problem : tallemor::release_problems(archive, release.manifest)) problems.push_back(std::move(problem));
    // Must return before the extension is read, because its content may be relied on only once its
    // listing and hash have passed.
    if (!problems.empty()) return refused(archive_name, problems);
    // Its listing and hash are checked above; what it says, as a launcher reads it.
    const tallemor::ReleaseExtension extension = tallemor::read_release_extension(archive, release.manifest);
    // Each chunk alone, as a launcher fetching it will inflate it.
    std::size_t chunks = 0;
    if (extension.chunked) {
      for (std::uint64_t index = 0; index < archive.member_count(); ++index) {
        // Members without a table are passed over; they are not stored in chunks.
        const tallemor::ChunkTable* table = extension.chunked->find(archive.member_name(index));
        if (table == nullptr) continue;
        // At most one problem per member is kept, and the loop goes on, so every faulty member is
        // named together.
        if (auto problem = chunk_problem(archive, index, *table)) problems.push_back(*problem);
        // Counted even for a member with a problem, which does no harm: the total is printed only
        // when no problem was found.
        chunks += table->chunks.size();
      }
      if (!problems.empty()) return refused(archive_name, problems);
    }
    // The files a player gets: the extension is listed too, and never installed.
    const std::size_t game_files =
        release.manifest.files.size() - (release.manifest.find(tallemor::RELEASE_EXTENSION_MEMBER) != nullptr ? 1 : 0);

    std::cout << archive_name << ": valid release " << release.manifest.version << ", sequence "
              << release.manifest.sequence << ", " << game_files << " files, signed with key "
              << tallemor::key_id_text(keys[release.key_index].id)
              << (release.manifest.expires ? ", expires " + tallemor::format_utc_timestamp(*release.manifest.expires)
                                           : std::string())
              << (extension.channel ? ", channel " + *extension.channel : std::string())
              << (extension.chunked ? ", " + std::to_string(extension.chunked->files.size()) + " in " +
                                          std::to_string(chunks) + " chunks"
                                    : std::string())
              << ".\n";
    return 0;
  } catch (const tallemor::ArchiveError& error) {
    // Other exception types are not caught here and go to the caller.
    return refused(archive_name, {error.what()});
  }
}
