#pragma once
// What the player sees while a request runs: the busy cursor over the window
// and the button that started it disabled, shown before the request starts
// and undone however it ends.

class QPushButton;
class QWidget;

namespace tallemor {

class BusyState {
 public:
  BusyState(QWidget& window, QPushButton& button);
  ~BusyState();
  BusyState(const BusyState&) = delete;
  BusyState& operator=(const BusyState&) = delete;

 private:
  QWidget& window_;
  QPushButton& button_;
};

}  // namespace tallemor
