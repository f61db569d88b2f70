#pragma once
// The one way every launcher window shows a message box or asks a question,
// so that tests can read each box and answer the questions.

#include <filesystem>
#include <string>

class QWidget;

namespace tallemor {

enum class MessageKind { Warning, Error, Information };

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;

  // A modal box owned by `owner` (a launcher window); returns when it is closed.
  virtual void show(MessageKind kind, QWidget* owner, const std::string& title, const std::string& text) = 0;
  // A modal yes/no question; true for yes. No is the default answer.
  virtual bool ask_yes_no(QWidget* owner, const std::string& title, const std::string& text) = 0;

  void warning(QWidget* owner, const std::string& title, const std::string& text) {
    show(MessageKind::Warning, owner, title, text);
  }
  void error(QWidget* owner, const std::string& title, const std::string& text) {
    show(MessageKind::Error, owner, title, text);
  }
  void info(QWidget* owner, const std::string& title, const std::string& text) {
    show(MessageKind::Information, owner, title, text);
  }
};

// The toolkit's standard boxes, with the launcher's window icon.
class QtMessageBoxes : public MessageBoxes {
 public:
  explicit QtMessageBoxes(std::filesystem::path icon_path);

  void show(MessageKind kind, QWidget* owner, const std::string& title, const std::string& text) override;
  bool ask_yes_no(QWidget* owner, const std::string& title, const std::string& text) override;

 private:
  std::filesystem::path icon_path_;
};

}  // namespace tallemor
