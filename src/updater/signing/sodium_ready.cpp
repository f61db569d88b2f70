#include "sodium_ready.h"

#include <sodium.h>

#include "errors.h"

namespace tallemor {

void ensure_sodium_ready() {
  // A function-local static is initialised exactly once, even when threads race.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw Error("The cryptography library could not be initialised.");
}

}  // namespace tallemor
