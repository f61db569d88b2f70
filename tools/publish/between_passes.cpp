/*
 * The body is empty, so control returns straight to the caller.
 */
#include "between_passes.h"

void between_passes() {}
