// A shared library that is no plug-in: it has no plugin_exec.

extern "C" int plugin_main() {
    return 0;
}
