// Linked into every fuzz target: any sanitizer report ends the run with a
// failure, also when a target is started by hand. Without these, an
// UndefinedBehaviorSanitizer report is printed and the fuzzer goes on, so a run
// that found undefined behaviour would still pass. Options given in
// ASAN_OPTIONS or UBSAN_OPTIONS are read after these and win.

extern "C" const char* __asan_default_options() {
    return "halt_on_error=1:abort_on_error=1:detect_leaks=1";
}

extern "C" const char* __ubsan_default_options() {
    return "halt_on_error=1:abort_on_error=1:print_stacktrace=1";
}
