// The client options dialog: screen mode and the 19 option flags.

#include "launcher.h"

namespace tallemor {

void Launcher::open_client_options(QWidget* /*parent*/) {
  // TODO(client-options): the dialog.
}

}  // namespace tallemor
