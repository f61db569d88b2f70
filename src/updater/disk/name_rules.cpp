#include "name_rules.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <vector>

#include "defaults.h"
#include "launcher_files.h"
#include "member_name_key.h"
#include "text.h"

namespace tallemor {

namespace {

// The longest name part a file system takes is 255 (bytes on Linux, UTF-16
// units on Windows; UTF-8 never has fewer bytes than UTF-16 has units); the
// temporary copy beside each file adds ".update_tmp" to it.
constexpr std::size_t MAX_NAME_PART = 255 - std::char_traits<char>::length(UPDATE_TEMP_SUFFIX);

// Names Windows gives to devices, with or without an extension.
constexpr std::array<std::string_view, 6> RESERVED_NAMES{"con", "prn", "aux", "nul", "conin$", "conout$"};

bool is_reserved_device_name(std::string_view part) {
  std::string base = ascii_lower(part.substr(0, part.find('.')));
  // Windows also ignores spaces before the extension ("aux .txt").
  while (!base.empty() && base.back() == ' ') base.pop_back();
  if (std::find(RESERVED_NAMES.begin(), RESERVED_NAMES.end(), base) != RESERVED_NAMES.end()) return true;
  if (base.size() < 4 || (base.substr(0, 3) != "com" && base.substr(0, 3) != "lpt")) return false;
  const std::string_view number = std::string_view(base).substr(3);
  // COM1 to COM9, and the superscript digits Windows reads as numbers too.
  return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

// "PROGRA~1.TXT": the form of the short names Windows gives files beside
// their long ones, so such a name may stand for another file (one of the
// launcher's own, or another member) where short names are made.
bool has_short_name_form(std::string_view part) {
  const auto tilde = part.find('~');
  if (tilde == 0 || tilde == std::string_view::npos) return false;
  const auto dot = part.find('.', tilde);
  const std::string_view base = part.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? "" : part.substr(dot + 1);
  if (base.size() > 8 || extension.size() > 3 || extension.find('.') != std::string_view::npos) return false;
  const std::string_view number = base.substr(tilde + 1);
  return !number.empty() && std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> unusable_part_reason(std::string_view part) {
  if (part == "." || part == "..") return std::nullopt;  // resolved before anything is written
  for (unsigned char c : part) {
    if (c < 0x20 || std::string_view("<>:\"|?*").find(static_cast<char>(c)) != std::string_view::npos) {
      return "has a character Windows does not allow in file names";
    }
  }
  if (part.back() == '.' || part.back() == ' ') return "ends a name with a dot or space, which Windows drops";
  if (is_reserved_device_name(part)) return "uses a name Windows reserves for a device";
  if (has_short_name_form(part)) return "has the form of a Windows short name, which may stand for another file";
  if (part.size() > MAX_NAME_PART) return "has a name too long for the file system";
  return std::nullopt;
}

// The names the launcher writes beside the installation's files; a name
// that starts with one is also one of their temporary files.
constexpr std::array<std::string_view, 6> LAUNCHER_FILES{
    UPDATER_VERSION_MARKER,       UPDATER_ARCHIVE_MARKER, INSTALLED_FILES_RECORD,
    UPDATER_SEQUENCE_MARKER,      INSTALLATION_LOCK_FILE, SET_ASIDE_RECORD};
// Endings of the files the clean-up deletes wherever it finds them.
constexpr std::array<std::string_view, 2> LAUNCHER_SUFFIXES{UPDATE_TEMP_SUFFIX, SET_ASIDE_SUFFIX};

std::vector<std::string_view> name_parts(std::string_view relative) {
  std::vector<std::string_view> parts;
  while (!relative.empty()) {
    const auto slash = relative.find('/');
    auto part = relative.substr(0, slash);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string_view::npos) break;
    relative.remove_prefix(slash + 1);
  }
  return parts;
}

// A name part as the launcher's own names are compared with it: folded, the
// dotless "ı" as "i" (Windows upper-cases both to "I"), and without leading
// dots (a temporary file of the settings' kind adds one).
std::string reserved_key(std::string_view part) {
  std::string key = fold_case(part);
  for (auto at = key.find("\xC4\xB1"); at != std::string::npos; at = key.find("\xC4\xB1", at)) key.replace(at, 2, "i");
  key.erase(0, key.find_first_not_of('.'));
  return key;
}

// The launcher's own names as reserved_key gives them, folded once.
const std::array<std::string, LAUNCHER_FILES.size()>& launcher_file_keys() {
  static const auto keys = [] {
    std::array<std::string, LAUNCHER_FILES.size()> folded;
    std::transform(LAUNCHER_FILES.begin(), LAUNCHER_FILES.end(), folded.begin(), reserved_key);
    return folded;
  }();
  return keys;
}

}  // namespace

std::optional<std::string> reserved_name_reason(const std::string& relative_name) {
  for (auto part : name_parts(relative_name)) {
    const std::string folded = fold_case(part);
    const std::string key = reserved_key(part);
    for (const std::string& name : launcher_file_keys()) {
      if (key.starts_with(name)) return "uses the name of a file the launcher keeps for itself";
    }
    for (const std::string_view suffix : LAUNCHER_SUFFIXES) {
      if (folded.ends_with(fold_case(suffix))) return "ends like the launcher's own temporary files";
    }
  }
  return std::nullopt;
}

std::optional<std::string> unusable_name_reason(const std::string& relative_name) {
  for (auto part : name_parts(relative_name)) {
    if (auto reason = unusable_part_reason(part)) return reason;
  }
  return std::nullopt;
}

bool is_drive_absolute(const std::string& relative_name) {
  return relative_name.size() >= 3 && std::isalpha(static_cast<unsigned char>(relative_name[0])) != 0 &&
         relative_name[1] == ':' && (relative_name[2] == '/' || relative_name[2] == '\\');
}

}  // namespace tallemor
