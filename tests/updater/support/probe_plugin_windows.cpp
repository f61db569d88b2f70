// A library the self-update probe loads, the way the launcher loads Qt's
// libraries and plugins.

extern "C" __declspec(dllexport) int probe_plugin_answer() { return 42; }
