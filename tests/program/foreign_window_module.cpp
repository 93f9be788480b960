// A window module as another build of the program would leave it: the
// program must refuse it without calling its entry point.

#include <cstdio>

extern "C" __attribute__((visibility("default"))) const char ics307_window_build_id[] =
    "0.0.0 another build";

extern "C" __attribute__((visibility("default"))) int ics307_window_main(int*, char**,
                                                                         const char*) {
    std::puts("the foreign module was called");
    return 42;
}
