/*
 * Wraps one widget in a padded holder, which the caller then places in the widget's stead.
 */
#include "layout_helpers.h"

#include <QHBoxLayout>
#include <QWidget>

namespace tallemor {

QWidget* padded(QWidget* widget, QMargins padding, Qt::Alignment alignment) {
  auto* holder = new QWidget(widget->parentWidget());
  auto* layout = new QHBoxLayout(holder);
  layout->setContentsMargins(padding);
  layout->setSpacing(0);
  // Stretch 1 fills the width without an alignment; otherwise the widget keeps its own size at the
  // aligned spot.
  layout->addWidget(widget, alignment ? 0 : 1, alignment);
  return holder;
}

}  // namespace tallemor
