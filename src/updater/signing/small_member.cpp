/*
 * Streams a stored member through the inflater to a sink and the content check together, so
 * nothing has to be held whole unless the caller collects it, as read_small_member does up to its
 * cap.
 */
#include "small_member.h"

#include "release_archive.h"

namespace tallemor {

void read_member_content(const ZipReader& archive, std::uint64_t index, const ContentSink& sink) {
  const ZipMemberStat stat = archive.member_stat(index);
  const std::string name = archive.member_name(index);
  ZipMemberReader stored = archive.open_stored_member(index);
  MemberInflater inflater(0);
  ContentCheck check(stat, name);
  inflater.stream([&](char* buffer, std::size_t size) { return stored.read(buffer, size); }, stat, name,
                  [&](const char* data, std::size_t size) {
                    sink(data, size);
                    check.add(data, size);
                  },
                  nullptr);
  check.finish();
}

std::string read_small_member(const ZipReader& archive, std::uint64_t index, std::string_view what, std::uint64_t cap) {
  const auto too_large = [&] {
    return ReleaseRefused("The archive's " + std::string(what) + " ('" + archive.member_name(index) +
                          "') has more than " + std::to_string(cap) + " bytes, too many to be one.");
  };
  // A type of its own, so the catch below takes only the cap's signal and lets archive errors
  // through unchanged.
  struct TooLarge {};
  if (archive.member_stat(index).size > cap) throw too_large();
  std::string content;
  try {
    read_member_content(archive, index, [&](const char* data, std::size_t size) {
      // `content` never exceeds `cap`, so the subtraction can't wrap as a sum might. With a cap of
      // 10 and 8 bytes held, a piece of 3 is refused before it is appended.
      if (size > cap - content.size()) throw TooLarge{};
      content.append(data, size);
    });
  } catch (const TooLarge&) {
    throw too_large();
  }
  return content;
}

}  // namespace tallemor
