#pragma once
// Blocking work (network calls, downloads, extraction) runs on a worker
// thread while the user-interface thread waits for it in a local event loop:
// the windows keep repainting and timers keep firing, but no user input and no
// window-manager close request is handled until the work is done. The caller
// sees an ordinary blocking call: the result comes back, or the work's
// failure is thrown again, on the user-interface thread.

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace tallemor {

// Runs `work` as described above and returns when it has finished; rethrows
// its exception. Without an application object the work runs in place.
void _run_blocking_call(const std::function<void()>& work);

template <class Work>
std::invoke_result_t<Work&> run_blocking_call(Work&& work) {
  using Result = std::invoke_result_t<Work&>;
  if constexpr (std::is_void_v<Result>) {
    _run_blocking_call([&work] { work(); });
  } else {
    std::optional<Result> result;
    _run_blocking_call([&work, &result] { result.emplace(work()); });
    return std::move(*result);
  }
}

}  // namespace tallemor
