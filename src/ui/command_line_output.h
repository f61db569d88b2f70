#pragma once
// Where a run from the command line prints its result.

namespace tallemor {

// Makes standard output reach the console the launcher was started from. A
// Windows program built for the desktop gets none of its own: only output
// redirected by the caller arrives, unless the parent's console is joined.
void reach_parent_console();

}  // namespace tallemor
