#include "release_channel.h"

#include "release_archive.h"
#include "text.h"

namespace tallemor {

namespace {

bool ascii_letter_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

std::optional<std::string> channel_name_problem(std::string_view name) {
  if (name.empty()) return "a channel's name is not empty";
  if (name.size() > MAX_CHANNEL_NAME_LENGTH) {
    return "a channel's name has at most " + std::to_string(MAX_CHANNEL_NAME_LENGTH) + " characters";
  }
  if (!ascii_letter_or_digit(name.front())) return "a channel's name starts with a letter or a digit";
  for (const char c : name) {
    if (!ascii_letter_or_digit(c) && c != '.' && c != '_' && c != '-') {
      return "a channel's name holds only letters, digits, '.', '_' and '-'";
    }
  }
  return std::nullopt;
}

std::optional<std::string> update_channel(const std::optional<std::string>& property) {
  if (!property || trim_whitespace(*property).empty()) return std::nullopt;
  const std::string name = trim_whitespace(*property);
  if (auto problem = channel_name_problem(name)) {
    throw ReleaseRefused("updateChannel in launcher.properties can't be used: " + *problem + ".");
  }
  return name;
}

std::optional<std::string> channel_refusal(const std::optional<std::string>& followed,
                                           const std::optional<std::string>& released) {
  // Any channel: whatever the operator signed for this installation's keys.
  if (!followed) return std::nullopt;
  // A test realm must never silently take a release made for everyone, nor
  // the reverse: a release that names no channel is for none in particular.
  if (!released) return "This release names no channel; this installation follows '" + *followed + "'.";
  if (*released != *followed) {
    return "This release is for the '" + *released + "' channel; this installation follows '" + *followed + "'.";
  }
  return std::nullopt;
}

}  // namespace tallemor
