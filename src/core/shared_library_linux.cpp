/*
 * Opens a library with dlopen and closes it with the object, unless keep_loaded has given up the
 * handle.
 */
#include "shared_library_linux.h"

#include <dlfcn.h>

#include "errors.h"

namespace tallemor {

namespace {

std::string loader_reason() {
  const char* reason = dlerror();
  return reason != nullptr ? reason : "unknown reason";
}

}  // namespace

void SharedLibrary::Closer::operator()(void* handle) const noexcept { dlclose(handle); }

// RTLD_NOW resolves the library's undefined functions here, so a missing one fails the load, not a
// later call.
SharedLibrary::SharedLibrary(const char* file_name)
    : file_name_(file_name), handle_(dlopen(file_name, RTLD_NOW | RTLD_LOCAL)) {
  if (!handle_) {
    throw Error("Could not load " + file_name_ + ": " + loader_reason() + ".");
  }
}

void* SharedLibrary::symbol(const char* name) const {
  void* found = dlsym(handle_.get(), name);
  if (found == nullptr) {
    throw Error("The installed " + file_name_ + " lacks " + name + ".");
  }
  return found;
}

// Bind everything first: the handle is null afterwards, so symbol no longer searches this library.
void SharedLibrary::keep_loaded() noexcept { (void)handle_.release(); }

}  // namespace tallemor
