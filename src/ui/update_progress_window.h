#pragma once
// The small modal window that shows an update's progress while it runs on a
// worker thread: the updater's progress texts, and a bar for the download
// (bytes received of the total, when the server gives one) and for the
// extraction (members done of all). Its "Skip Update" button, Escape and
// closing the window all skip the update: the launch goes on with the local
// files.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include <QDialog>

#include "transfer_rate.h"
#include "update_check.h"

class QCloseEvent;
class QLabel;
class QProgressBar;
class QPushButton;

namespace tallemor {

class Launcher;

// What the window watches: its title and its Skip button say so.
enum class ProgressPurpose { Update, Repair };

class UpdateProgressWindow : public QDialog {
 public:
  // Owned by and kept above the main window; it shows itself only once the
  // update has taken longer than SHOW_AFTER, so a quick check doesn't flash it.
  explicit UpdateProgressWindow(Launcher& launcher);
  // The same above `owner`, or on its own without one (a repair from the command line).
  UpdateProgressWindow(QWidget* owner, const std::filesystem::path& icon,
                       ProgressPurpose purpose = ProgressPurpose::Update);

  static constexpr std::chrono::milliseconds SHOW_AFTER{300};

  // Callbacks for check_and_apply_update. They may be called on any thread;
  // the window shows their latest state on its own thread.
  const UpdateProgress& progress() const noexcept { return progress_; }

  QLabel* text_label = nullptr;
  QProgressBar* bar = nullptr;
  QLabel* amount_label = nullptr;
  // Speed and time left of a download.
  QLabel* rate_label = nullptr;
  QPushButton* skip_button = nullptr;

  // The download limit in force (kilobytes per second, 0: none), told in the rate line.
  void show_download_limit(std::uint32_t limit) { download_limit_ = limit; }

  // Asks the update to stop; the window stays until it has.
  void skip_update();
  bool skip_requested() const noexcept { return skip_requested_.load(); }

  // Escape skips the update.
  void reject() override;

 protected:
  // Closing the window skips the update; the window goes once the update has stopped.
  void closeEvent(QCloseEvent* event) override;

 private:
  struct State {
    std::string text;
    bool has_amount = false;
    ProgressPhase phase = ProgressPhase::Download;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
  };

  // Worker side: records the new state and asks for one repaint if none is pending.
  void post(const std::function<void(State&)>& change);
  // Window side: shows the latest state.
  void show_state();

  std::atomic<bool> skip_requested_{false};
  UpdateProgress progress_;
  std::mutex mutex_;
  State state_;
  bool refresh_pending_ = false;
  TransferRate download_rate_;
  std::uint32_t download_limit_ = 0;
};

}  // namespace tallemor
