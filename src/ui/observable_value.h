#pragma once
// Values that widgets are bound to. A value outlives the dialogs that show it
// (the client options are kept while no dialog is open), so the state lives
// here and widgets follow it through bindings.

#include <string>

#include <QObject>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace tallemor {

// A text value. Every write notifies, even one that keeps the text, so that a
// watcher runs exactly as often as the value is written.
class TextValue : public QObject {
  Q_OBJECT

 public:
  explicit TextValue(std::string initial = {}, QObject* parent = nullptr);

  const std::string& get() const noexcept { return value_; }
  void set(std::string value);

 signals:
  void written();

 private:
  std::string value_;
};

// An on/off value; notifies on every write like TextValue.
class BoolValue : public QObject {
  Q_OBJECT

 public:
  explicit BoolValue(bool initial = false, QObject* parent = nullptr);

  bool get() const noexcept { return value_; }
  void set(bool value);

 signals:
  void written();

 private:
  bool value_;
};

// Two-way bindings: the widget shows the value at once, edits write the value
// and writes to the value update the widget. A binding ends with the widget.
void bind_text(QLineEdit* entry, TextValue& value);
// Editable drop-downs follow the typed text; read-only ones the chosen entry.
void bind_text(QComboBox* combo, TextValue& value);
void bind_bool(QCheckBox* check, BoolValue& value);

}  // namespace tallemor
