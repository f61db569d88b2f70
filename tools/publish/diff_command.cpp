// tallemor_publish diff OLD.zip NEW.zip

#include <iostream>

#include "command_options.h"
#include "commands.h"
#include "release_cost.h"
#include "text.h"

int run_diff(const std::vector<std::string>& arguments) {
  const CommandOptions options(arguments, {.positional_count = 2});
  // The order matters: the first archive is the release the player has, the second the one to
  // reach. The cost is reckoned before anything is printed, so a failure leaves no half-written
  // report.
  const ReleaseCost cost = release_cost(tallemor::path_from_utf8(options.positional(0)),
                                        tallemor::path_from_utf8(options.positional(1)));
  std::cout << "From '" << options.positional(0) << "' to '" << options.positional(1) << "' a player fetches:\n"
            << describe_release_cost(cost);
  return 0;
}
