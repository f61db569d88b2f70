/*
 * Sorts a command's arguments into positionals, flags and option values in one pass, then checks
 * the result against the OptionRules. The constructor throws on the first mismatch, so an object
 * that exists fits its rules and the lookups only read. Numeric values stay text until a command
 * passes them to whole_number_option.
 */
#include "command_options.h"

CommandOptions::CommandOptions(const std::vector<std::string>& arguments, const OptionRules& rules) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (!argument.starts_with("--")) {
      positionals_.push_back(argument);
      continue;
    }
    if (rules.flags.contains(argument)) {
      flags_.insert(argument);
      continue;
    }
    if (!rules.required.contains(argument) && !rules.optional.contains(argument)) {
      throw UsageError("unknown option " + argument);
    }
    if (i + 1 >= arguments.size()) throw UsageError(argument + " needs a value");
    auto& given = values_[argument];
    if (!given.empty() && !rules.repeatable.contains(argument)) throw UsageError(argument + " is given twice");
    // The next argument is the value whatever it looks like, so "--version --sequence" gives
    // --version the value "--sequence"; the increment keeps the loop from reading it again.
    given.push_back(arguments[++i]);
  }
  if (positionals_.size() != rules.positional_count) {
    throw UsageError("expected " + std::to_string(rules.positional_count) + " arguments besides the options, got " +
                     std::to_string(positionals_.size()));
  }
  for (const auto& name : rules.required) {
    if (!values_.contains(name)) throw UsageError(name + " is missing");
  }
}

std::optional<std::string> CommandOptions::value(const std::string& name) const {
  const auto found = values_.find(name);
  if (found == values_.end()) return std::nullopt;
  // The list has a first element, because the constructor adds a value whenever it creates one.
  return found->second.front();
}

const std::vector<std::string>& CommandOptions::values(const std::string& name) const {
  static const std::vector<std::string> none;
  const auto found = values_.find(name);
  return found == values_.end() ? none : found->second;
}

unsigned long long whole_number_option(const std::string& text, const std::string& name, unsigned long long limit) {
  // The digit check keeps out signs and spaces, which stoull would accept. Twenty digits is the
  // length of 2^64 - 1, yet 99999999999999999999 also has twenty and overflows, hence the catch
  // below.
  if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos) {
    throw UsageError(name + " takes a whole number, not '" + text + "'");
  }
  unsigned long long value = 0;
  try {
    value = std::stoull(text);
  } catch (const std::out_of_range&) {
    throw UsageError(name + " is at most " + std::to_string(limit));
  }
  if (value > limit) throw UsageError(name + " is at most " + std::to_string(limit));
  return value;
}
