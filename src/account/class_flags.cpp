/*
 * Turns a received flag word, given as a number or as text, into a class name. The value is first
 * reduced to 64 bits, with unreadable input becoming 0; then conflicting class bits are settled
 * into one consistent set, and the name is chosen from that set. The naming tests rely on the
 * settling step, since it replaces CF_SEYAN with the Warrior and Mage pair they look for.
 */
#include "character_records.h"

#include <optional>
#include <string_view>

#include "text.h"

namespace tallemor {

namespace {

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // 99 is above every base used here, so the single comparison with the base also rejects
  // punctuation, spaces and a second sign.
  return 99;
}

// Reads an integer written as in source code: optional sign, then 0x/0o/0b or
// plain decimal digits, single underscores between digits (and right after a
// base prefix). Decimal numbers other than zero may not start with 0. The
// result is the number's low 64 bits: unsigned arithmetic wraps modulo 2^64,
// so numbers of any length reduce exactly, and negation gives two's complement.
std::optional<std::uint64_t> parse_integer_text(std::string_view text) {
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  unsigned base = 10;
  if (text.size() - pos >= 2 && text[pos] == '0') {
    switch (text[pos + 1]) {
      case 'x': case 'X': base = 16; break;
      case 'o': case 'O': base = 8; break;
      case 'b': case 'B': base = 2; break;
      default: break;
    }
  }
  bool after_digit = false;
  if (base != 10) {
    // A prefix with no digits after it, such as "0x", leaves any_digit false and is refused at the
    // end.
    pos += 2;
    if (pos < text.size() && text[pos] == '_') ++pos;  // 0x_ff is allowed
  }
  std::uint64_t value = 0;
  bool any_digit = false;
  bool leading_zero = false;
  bool nonzero_after_leading_zero = false;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c == '_') {
      if (!after_digit) return std::nullopt;
      after_digit = false;
      continue;
    }
    const int digit = digit_value(c);
    if (digit >= static_cast<int>(base)) return std::nullopt;
    if (base == 10) {
      // Zeros alone are accepted, so "000" reads as 0, but "007" is refused once the 7 follows the
      // leading zero.
      if (!any_digit && digit == 0) leading_zero = true;
      if (leading_zero && digit != 0) nonzero_after_leading_zero = true;
    }
    value = value * base + static_cast<unsigned>(digit);
    any_digit = true;
    after_digit = true;
  }
  if (!any_digit || !after_digit || nonzero_after_leading_zero) return std::nullopt;
  return negative ? std::uint64_t{0} - value : value;
}

bool has(std::uint64_t flags, std::uint64_t bit) { return (flags & bit) != 0; }

}  // namespace

std::uint64_t _flag_int(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return 0;
    case nlohmann::json::value_t::boolean:
      return value.get<bool>() ? 1 : 0;
    case nlohmann::json::value_t::number_integer:
      // A negative number keeps its two's complement bits, so -1 sets all 64 flags, just as the
      // text "-1" does.
      return static_cast<std::uint64_t>(value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return value.get<std::uint64_t>();
    case nlohmann::json::value_t::string: {
      std::string text = trim_whitespace(value.get_ref<const std::string&>());
      return text.empty() ? 0 : parse_integer_text(text).value_or(0);
    }
    default:
      // A fraction, a list or a mapping never reads as a whole number.
      return 0;
  }
}

// The branches rank the classes: Jin, Monk, Hunter, Seyan, Mage, Warrior. The first match clears
// the bits that conflict with it and adds those it implies. CF_ARCH and the Bloodseeker, Golem and
// Demon bits pass through every branch untouched, for the caller to test.
std::uint64_t _normalize_class_flags(std::uint64_t flags) {
  // This must come before the ranking so that the Monk branch sees the bit. With CF_JIN also set,
  // Monk is dropped again but Arch stays, and the name becomes "Arch Jin".
  if (has(flags, CF_ARCHMONK)) {
    flags |= CF_MONK | CF_ARCH;
    flags &= ~CF_ARCHMONK;
  }
  if (has(flags, CF_JIN)) {
    flags &= ~(CF_SEYAN | CF_MONK | CF_HUNTER);
    flags |= CF_WARRIOR | CF_MAGE;
  } else if (has(flags, CF_MONK)) {
    flags &= ~(CF_JIN | CF_SEYAN | CF_HUNTER | CF_MAGE);
    flags |= CF_WARRIOR | CF_MONK;
  } else if (has(flags, CF_HUNTER)) {
    flags &= ~(CF_JIN | CF_SEYAN | CF_MONK | CF_MAGE);
    flags |= CF_WARRIOR | CF_HUNTER;
  } else if (has(flags, CF_SEYAN) || (has(flags, CF_WARRIOR) && has(flags, CF_MAGE))) {
    // Either spelling ends as the same pair: bit 61 alone becomes bits 13 and 14, which is 24576.
    flags &= ~(CF_JIN | CF_HUNTER | CF_MONK | CF_SEYAN);
    flags |= CF_WARRIOR | CF_MAGE;
  } else if (has(flags, CF_MAGE)) {
    flags &= ~(CF_WARRIOR | CF_SEYAN | CF_HUNTER | CF_JIN | CF_MONK);
  } else if (has(flags, CF_WARRIOR)) {
    flags &= ~(CF_MAGE | CF_SEYAN | CF_HUNTER | CF_JIN | CF_MONK);
  } else {
    flags &= ~(CF_SEYAN | CF_HUNTER | CF_JIN | CF_MONK);
  }
  return flags;
}

std::string class_name_from_flags(const nlohmann::json& flags_value) {
  const std::uint64_t f = _normalize_class_flags(_flag_int(flags_value));
  const bool jin = has(f, CF_JIN);
  // Jin carries the Warrior and Mage pair too after settling, so it has to be excluded here.
  const bool seyan = !has(f, CF_JIN) && !has(f, CF_MONK) && !has(f, CF_HUNTER) && has(f, CF_WARRIOR) && has(f, CF_MAGE);
  const bool plain = !has(f, CF_JIN) && !has(f, CF_SEYAN) && !has(f, CF_MONK) && !has(f, CF_HUNTER);
  const bool warrior_only = plain && has(f, CF_WARRIOR) && !has(f, CF_MAGE);
  const bool mage_only = plain && has(f, CF_MAGE) && !has(f, CF_WARRIOR);
  const bool monk = !has(f, CF_JIN) && !has(f, CF_SEYAN) && !has(f, CF_HUNTER) && has(f, CF_MONK);
  const bool hunter = !has(f, CF_JIN) && !has(f, CF_SEYAN) && !has(f, CF_MONK) && has(f, CF_HUNTER);
  const bool arch = has(f, CF_ARCH);

  // Order decides the name: Arch Monk outranks the three special names below, and they outrank
  // everything else, plain Monk included. A special name takes no "Arch" prefix.
  if (monk && arch) return "Arch Monk";
  if (has(f, CF_BLOODSEEKER)) return "Bloodseeker";
  if (has(f, CF_GOLEM)) return "Golem";
  if (has(f, CF_DEMONCLASS)) return "Demon";

  std::string base;
  if (monk) {
    return "Monk";
  } else if (jin) {
    base = "Jin";
  } else if (seyan) {
    base = "Seyan";
  } else if (hunter) {
    base = "Hunter";
  } else if (warrior_only) {
    base = "Warrior";
  } else if (mage_only) {
    base = "Mage";
  } else {
    // The Arch bit on its own also ends here, without a prefix.
    return "Adventurer";
  }
  // For example, 40960 is bits 13 and 15, Warrior and Arch, and gives "Arch Warrior".
  return arch ? "Arch " + base : base;
}

}  // namespace tallemor
