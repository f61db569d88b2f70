#pragma once
// A signed release made here from its files and chunk tables (no publisher
// process), for tests that need tables the publisher would not write, or
// that run where no publisher runs.

#include <filesystem>
#include <string>
#include <vector>

#include "chunk_table.h"
#include "content_chunker.h"
#include "minisign_keys.h"
#include "minisign_signature.h"
#include "release_extension.h"
#include "release_manifest.h"
#include "temp_dir.h"
#include "zip_builder.h"

namespace tallemor::testing {

// The table of a stored member's content: its chunks, whose stored offsets
// are their offsets.
inline ChunkTable stored_member_table(const std::string& name, const std::filesystem::path& content_file) {
  ChunkTable table{name, {}};
  for (const auto& chunk : chunk_file(content_file)) {
    table.chunks.push_back({chunk.offset, chunk.length, chunk.hash, chunk.offset});
  }
  return table;
}

// Manifest, signature and an extension holding `chunked`, then the files.
inline std::string release_with_tables(const std::vector<ZipEntry>& files, const ChunkedFiles& chunked,
                                       const SecretKey& key, const std::string& version = "2.0",
                                       std::uint64_t sequence = 3) {
  const std::string extension = serialise_release_extension({.channel = {}, .chunked = chunked});
  ReleaseManifest manifest;
  manifest.version = version;
  manifest.sequence = sequence;
  for (const auto& file : files) manifest.files.push_back({file.name, file.content.size(), blake2b_256(file.content)});
  manifest.files.push_back({std::string(RELEASE_EXTENSION_MEMBER), extension.size(), blake2b_256(extension)});
  const std::string text = serialise_release_manifest(manifest);
  std::vector<ZipEntry> members{{std::string(MANIFEST_MEMBER), text},
                                {std::string(MANIFEST_SIGNATURE_MEMBER), sign_message(text, key, "tests")},
                                {std::string(RELEASE_EXTENSION_MEMBER), extension}};
  members.insert(members.end(), files.begin(), files.end());
  TempDir scratch;
  write_zip(scratch / "release.zip", members);
  return read_file(scratch / "release.zip");
}

}  // namespace tallemor::testing
