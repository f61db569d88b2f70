/*
 * Keeps widgets and values in step through pairs of signal connections. An edit in the widget goes
 * through set() to written(), and written() brings every other bound widget up to date. Both
 * directions compare before they write, which ends the echo: typing "a" sets the value, written()
 * finds the entry already showing "a", and nothing more is sent.
 */
#include "observable_value.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace tallemor {

namespace {

QString to_qt(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

TextValue::TextValue(std::string initial, QObject* parent) : QObject(parent), value_(std::move(initial)) {}

// The new text is stored before the signal goes out, because the slots read it back through get().
void TextValue::set(std::string value) {
  value_ = std::move(value);
  emit written();
}

BoolValue::BoolValue(bool initial, QObject* parent) : QObject(parent), value_(initial) {}

void BoolValue::set(bool value) {
  value_ = value;
  emit written();
}

void bind_text(QLineEdit* entry, TextValue& value) {
  // Filled before the connections exist, so showing the initial text doesn't count as a write.
  entry->setText(to_qt(value.get()));
  QObject::connect(entry, &QLineEdit::textChanged, &value, [&value](const QString& text) {
    // A change that came from the value itself is not written back.
    auto typed = text.toStdString();
    if (typed != value.get()) {
      value.set(std::move(typed));
    }
  });
  // The entry is the context object, so Qt drops this connection when the entry is destroyed and
  // the lambda can't reach a dead widget.
  QObject::connect(&value, &TextValue::written, entry, [entry, &value] {
    auto text = to_qt(value.get());
    if (entry->text() != text) {
      entry->setText(text);
    }
  });
}

void bind_text(QComboBox* combo, TextValue& value) {
  auto show_value = [combo, &value] {
    auto text = to_qt(value.get());
    if (combo->isEditable()) {
      if (combo->currentText() != text) {
        combo->setEditText(text);
      }
    } else if (combo->currentText() != text) {
      // A text that isn't among the entries gives -1: the drop-down keeps its present choice and
      // the value keeps its text.
      int index = combo->findText(text);
      if (index >= 0) {
        combo->setCurrentIndex(index);
      }
    }
  };
  show_value();
  auto write_value = [&value](const QString& text) {
    auto chosen = text.toStdString();
    if (chosen != value.get()) {
      value.set(std::move(chosen));
    }
  };
  if (combo->isEditable()) {
    QObject::connect(combo, &QComboBox::editTextChanged, &value, write_value);
  } else {
    QObject::connect(combo, &QComboBox::currentTextChanged, &value, write_value);
  }
  QObject::connect(&value, &TextValue::written, combo, show_value);
}

void bind_bool(QCheckBox* check, BoolValue& value) {
  check->setChecked(value.get());
  QObject::connect(check, &QCheckBox::toggled, &value, [&value](bool on) {
    if (on != value.get()) {
      value.set(on);
    }
  });
  QObject::connect(&value, &BoolValue::written, check, [check, &value] {
    if (check->isChecked() != value.get()) {
      check->setChecked(value.get());
    }
  });
}

}  // namespace tallemor
