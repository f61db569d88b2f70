// Lists the accounts whose password the launcher saved in the platform's
// credential store, one per line; never the passwords. Used by the Windows
// smoke test to see the Credential Manager entry the launcher wrote.
#include <exception>
#include <iostream>

#include "credential_store.h"

int main() {
  try {
    for (const auto& entry : tallemor::make_platform_credential_store()->read_all()) {
      std::cout << entry.first << '\n';
    }
    return 0;
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return 1;
  }
}
