#pragma once
// Spacing around single widgets, as the windows' layouts describe it.

#include <QMargins>
#include <Qt>

class QWidget;

namespace tallemor {

// `widget` inside a transparent holder that keeps `padding` around it and
// places it by `alignment` (none: stretched across).
QWidget* padded(QWidget* widget, QMargins padding, Qt::Alignment alignment = {});

}  // namespace tallemor
