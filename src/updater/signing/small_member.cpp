#include "small_member.h"

#include <algorithm>
#include <vector>

#include "release_archive.h"

namespace tallemor {

namespace {

constexpr std::size_t READ_CHUNK = 256 * 1024;

}  // namespace

std::string read_small_member(const ZipReader& archive, std::uint64_t index, std::string_view what, std::uint64_t cap) {
  const auto too_large = [&] {
    return ReleaseRefused("The archive's " + std::string(what) + " ('" + archive.member_name(index) +
                          "') has more than " + std::to_string(cap) + " bytes, too many to be one.");
  };
  if (archive.member_stat(index).size > cap) throw too_large();
  std::string content;
  ZipMemberReader reader = archive.open_member(index);
  std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(READ_CHUNK, cap + 1)));
  while (content.size() <= cap) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), cap + 1 - content.size()));
    const std::size_t got = reader.read(buffer.data(), wanted);
    if (got == 0) return content;
    content.append(buffer.data(), got);
  }
  throw too_large();
}

}  // namespace tallemor
