#pragma once
// A command's arguments: positional ones, "--name VALUE" options and flags.

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

// The command line doesn't have the command's shape (exit status 2).
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct OptionRules {
  std::size_t positional_count = 0;
  std::set<std::string> required{};    // options with a value that must be given
  std::set<std::string> optional{};    // options with a value that may be given
  std::set<std::string> repeatable{};  // options (of the two above) that may be given more than once
  std::set<std::string> flags{};       // options without a value
};

class CommandOptions {
 public:
  // Throws UsageError.
  CommandOptions(const std::vector<std::string>& arguments, const OptionRules& rules);

  const std::string& positional(std::size_t index) const { return positionals_.at(index); }
  // The first value of an option, or nothing.
  std::optional<std::string> value(const std::string& name) const;
  const std::vector<std::string>& values(const std::string& name) const;
  bool flag(const std::string& name) const { return flags_.contains(name); }

 private:
  std::vector<std::string> positionals_;
  std::map<std::string, std::vector<std::string>> values_;
  std::set<std::string> flags_;
};

// A whole decimal number of at most `limit`; throws UsageError naming the option.
unsigned long long whole_number_option(const std::string& text, const std::string& name, unsigned long long limit);
