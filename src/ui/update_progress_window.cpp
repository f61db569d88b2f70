#include "update_progress_window.h"

#include <algorithm>
#include <cstdio>

#include <QCloseEvent>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "blocking_call.h"
#include "launcher.h"
#include "layout_helpers.h"
#include "theme.h"

namespace tallemor {

namespace {

constexpr int WINDOW_WIDTH = 380;
// Bar positions for a byte count: a file may be larger than an int can count.
constexpr int BAR_STEPS = 1000;

QString bar_style() {
  const auto hex = [](std::string_view colour) {
    return QString::fromLatin1(colour.data(), static_cast<qsizetype>(colour.size()));
  };
  return QStringLiteral(
             "QProgressBar { background: %1; border: 1px solid %2; height: 14px; text-align: center; color: %3; }"
             "QProgressBar::chunk { background: %4; }")
      .arg(hex(BG_FIELD), hex(BORDER), hex(TEXT_LIGHT), hex(GOLD));
}

// "3.4 MB" and the like, for the amount line.
std::string byte_amount_text(std::uint64_t bytes) {
  constexpr double KIB = 1024.0;
  char text[32];
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  } else if (bytes < 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / KIB);
  } else if (bytes < 1024ULL * 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (KIB * KIB));
  } else {
    std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / (KIB * KIB * KIB));
  }
  return text;
}

}  // namespace

UpdateProgressWindow::UpdateProgressWindow(Launcher& launcher)
    : UpdateProgressWindow(&launcher, launcher.environment().icon_path()) {}

UpdateProgressWindow::UpdateProgressWindow(QWidget* owner, const std::filesystem::path& icon, ProgressPurpose purpose)
    : QDialog(owner) {
  const bool repair = purpose == ProgressPurpose::Repair;
  setObjectName(QStringLiteral("update_progress_window"));
  setWindowTitle(repair ? QStringLiteral("Repairing Game Files") : QStringLiteral("Updating Game Files"));
  setWindowModality(Qt::ApplicationModal);
  setAutoFillBackground(true);
  setCursor(Qt::WaitCursor);
  // Its own controls stay usable while the update runs.
  accept_input_during_blocking_calls(this);
  apply_window_icon(this, icon);

  auto* frame = new QVBoxLayout(this);
  frame->setContentsMargins(18, 18, 18, 18);
  frame->setSpacing(0);
  text_label = new QLabel(QString::fromUtf8(repair ? REPAIRING_TEXT : "Checking for updates..."), this);
  text_label->setObjectName(QStringLiteral("progress_text"));
  // Progress texts can carry the remote version text: never markup.
  text_label->setTextFormat(Qt::PlainText);
  set_named_style(text_label, CUSTOM_LABEL);
  text_label->setFixedWidth(WINDOW_WIDTH);
  frame->addWidget(text_label);
  bar = new QProgressBar(this);
  bar->setObjectName(QStringLiteral("progress_bar"));
  bar->setStyleSheet(bar_style());
  bar->setTextVisible(false);
  bar->setAccessibleName(QStringLiteral("Update progress"));
  // Moving to and fro until the updater tells how much there is to do.
  bar->setRange(0, 0);
  bar->setFixedWidth(WINDOW_WIDTH);
  frame->addWidget(padded(bar, QMargins(0, 10, 0, 0)));
  amount_label = new QLabel(this);
  amount_label->setObjectName(QStringLiteral("progress_amount"));
  amount_label->setProperty(BLOCK_PROPERTY, QStringLiteral("paragraph"));
  // Wide enough for every amount line, so the window keeps its size.
  amount_label->setFixedWidth(WINDOW_WIDTH);
  frame->addWidget(padded(amount_label, QMargins(0, 6, 0, 0)));
  rate_label = new QLabel(this);
  rate_label->setObjectName(QStringLiteral("progress_rate"));
  rate_label->setProperty(BLOCK_PROPERTY, QStringLiteral("paragraph"));
  rate_label->setFixedWidth(WINDOW_WIDTH);
  frame->addWidget(padded(rate_label, QMargins(0, 2, 0, 0)));
  skip_button = make_play_button(repair ? "Skip Repair" : "Skip Update", this);
  skip_button->setObjectName(QStringLiteral("skip_update_button"));
  // Return must not skip an update by accident; only a deliberate press does.
  skip_button->setAutoDefault(false);
  skip_button->setCursor(Qt::ArrowCursor);
  connect(skip_button, &QPushButton::clicked, this, [this] { skip_update(); });
  frame->addWidget(padded(skip_button, QMargins(0, 12, 0, 0), Qt::AlignRight));
  fix_window_size(this);

  progress_.skip = &skip_requested_;
  progress_.on_text = [this](const std::string& text) {
    post([&text](State& state) {
      state.text = text;
      // A new step starts without an amount of its own.
      state.has_amount = false;
    });
  };
  progress_.on_amount = [this](ProgressPhase phase, std::uint64_t done, std::uint64_t total) {
    post([=](State& state) {
      state.has_amount = true;
      state.phase = phase;
      state.done = done;
      state.total = total;
    });
  };

  QTimer::singleShot(SHOW_AFTER, this, [this] { show(); });
}

void UpdateProgressWindow::post(const std::function<void(State&)>& change) {
  std::lock_guard lock(mutex_);
  change(state_);
  if (refresh_pending_) {
    return;
  }
  refresh_pending_ = true;
  // A download reports every few kilobytes; one queued repaint at a time is enough.
  QMetaObject::invokeMethod(this, [this] { show_state(); }, Qt::QueuedConnection);
}

void UpdateProgressWindow::show_state() {
  State state;
  {
    std::lock_guard lock(mutex_);
    state = state_;
    refresh_pending_ = false;
  }
  if (skip_requested()) return;  // the window says it is skipping until it goes
  if (!state.text.empty()) {
    text_label->setText(QString::fromStdString(state.text));
  }
  if (!state.has_amount || state.phase != ProgressPhase::Download) {
    download_rate_.restart();
    rate_label->clear();
  } else {
    download_rate_.record(TransferRate::Clock::now(), state.done);
    const std::string rate = with_download_limit(download_rate_.summary(state.total), download_limit_);
    rate_label->setText(QString::fromStdString(rate));
  }
  if (!state.has_amount) {
    bar->setRange(0, 0);
    amount_label->clear();
    return;
  }
  if (state.total == 0) {
    bar->setRange(0, 0);
  } else {
    const auto done = std::min(state.done, state.total);
    bar->setRange(0, BAR_STEPS);
    bar->setValue(static_cast<int>(static_cast<double>(done) / static_cast<double>(state.total) * BAR_STEPS));
  }
  std::string amount;
  if (state.phase == ProgressPhase::Download) {
    amount = byte_amount_text(state.done) +
             (state.total > 0 ? " of " + byte_amount_text(state.total) : std::string(" received"));
  } else {
    amount = std::to_string(state.done) + " of " + std::to_string(state.total) + " files";
  }
  amount_label->setText(QString::fromStdString(amount));
}

void UpdateProgressWindow::skip_update() {
  if (skip_requested_.exchange(true)) return;
  skip_button->setEnabled(false);
  text_label->setText(QStringLiteral("Skipping update..."));
  bar->setRange(0, 0);
  amount_label->clear();
  rate_label->clear();
  show();  // a skip before the window appeared still shows that it is heard
}

void UpdateProgressWindow::reject() { skip_update(); }

void UpdateProgressWindow::closeEvent(QCloseEvent* event) {
  // The update decides when it has stopped; its end closes the window.
  event->ignore();
  skip_update();
}

}  // namespace tallemor
