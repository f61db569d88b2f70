#pragma once
// Release channels: a release names the channel it is for inside what is
// signed (its release extension), and an installation's `updateChannel`
// property names the channel it follows. The rule for a channel's name and
// the rule for which release an installation takes are both here.

#include <optional>
#include <string>
#include <string_view>

namespace tallemor {

inline constexpr std::size_t MAX_CHANNEL_NAME_LENGTH = 64;

// Why `name` can't name a channel; nothing when it can: 1 to 64 ASCII
// letters, digits, '.', '_' or '-', starting with a letter or a digit. One
// rule for the publisher and the launcher, so a channel one writes the other
// can follow.
std::optional<std::string> channel_name_problem(std::string_view name);

// The channel of the `updateChannel` property; nothing when it is absent or
// empty (any channel). Throws ReleaseRefused for a name that can't be a channel's.
std::optional<std::string> update_channel(const std::optional<std::string>& property);

// Why an installation following `followed` (nothing: any) takes no release
// for `released` (nothing: the release names no channel); nothing when it
// takes it. Names are compared exactly.
std::optional<std::string> channel_refusal(const std::optional<std::string>& followed,
                                           const std::optional<std::string>& released);

// An installation that follows a channel and has no key: the channel is known
// only from what a publisher signed.
inline constexpr std::string_view CHANNEL_WITHOUT_KEY_REFUSAL =
    "updateChannel in launcher.properties needs updatePublicKey: a release's channel is known only from what its "
    "publisher signed.";

}  // namespace tallemor
