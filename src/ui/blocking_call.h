#pragma once
// Blocking work (network calls, downloads, extraction) runs on a worker
// thread while the user-interface thread waits for it in a local event loop:
// the windows keep repainting and timers keep firing. Clicks, keys and the
// window manager's close requests that arrive meanwhile are discarded, not
// held back for later: a second click on SIGN IN must not sign in twice once
// the first request is done. Windows marked with
// accept_input_during_blocking_calls (the update's progress window, whose
// closing skips the update) are the exception. The caller sees an ordinary blocking call: the result comes back,
// or the work's failure is thrown again, on the user-interface thread.

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

class QWidget;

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

// `window` and its widgets keep taking clicks, keys and the window manager's
// close requests while blocking work runs.
void accept_input_during_blocking_calls(QWidget* window);

}  // namespace tallemor
