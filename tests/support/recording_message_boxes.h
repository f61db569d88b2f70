#pragma once
// Message boxes that record what they would show and answer questions from a
// script, for tests of the launcher's windows.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "message_boxes.h"

namespace tallemor::testing {

struct RecordedBox {
  std::string kind;  // "warning", "error", "info" or "question"
  std::string title;
  std::string text;
  QWidget* owner = nullptr;
};

class RecordingMessageBoxes : public MessageBoxes {
 public:
  std::vector<RecordedBox> boxes;
  // Answers to the coming questions, in order; a question with no answer left gets "no".
  std::deque<bool> answers;
  // Runs while a box is "open", to look at the windows at that moment.
  std::function<void(const RecordedBox&)> while_open;

  void show(MessageKind kind, QWidget* owner, const std::string& title, const std::string& text) override {
    record(kind == MessageKind::Warning ? "warning" : kind == MessageKind::Error ? "error" : "info", owner, title, text);
  }

  bool ask_yes_no(QWidget* owner, const std::string& title, const std::string& text) override {
    record("question", owner, title, text);
    if (answers.empty()) {
      return false;
    }
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }

 private:
  void record(const char* kind, QWidget* owner, const std::string& title, const std::string& text) {
    boxes.push_back(RecordedBox{kind, title, text, owner});
    if (while_open) {
      while_open(boxes.back());
    }
  }
};

}  // namespace tallemor::testing
