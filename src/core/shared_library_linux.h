#pragma once
// A shared library opened while the program runs, for libraries that only
// some actions need and that would otherwise slow down every start.

#include <memory>
#include <string>

namespace tallemor {

class SharedLibrary {
 public:
  // Throws Error naming the library and the loader's reason.
  explicit SharedLibrary(const char* file_name);

  // Points `function` at the library's `name`; throws Error when it lacks it.
  template <typename Function>
  void bind(const char* name, Function& function) const {
    function = reinterpret_cast<Function>(symbol(name));
  }

  // Leaves the library loaded when this object goes, so the functions bound
  // stay valid for the rest of the run.
  void keep_loaded() noexcept;

 private:
  void* symbol(const char* name) const;

  struct Closer {
    void operator()(void* handle) const noexcept;
  };
  std::string file_name_;
  std::unique_ptr<void, Closer> handle_;
};

}  // namespace tallemor
