// Sanitizer settings the IL runtime needs when this program is built with AddressSanitizer:
//  - allow_user_segv_handler: the runtime turns null dereferences in compiled managed code into
//    NullReferenceException through its own SIGSEGV handler, which must stay installed;
//  - detect_leaks=0: the runtime is never shut down and keeps its allocations until exit.
// Without them the null-reference test dies in ASan's SEGV report and every run ends with a leak report.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0:handle_segv=0:allow_user_segv_handler=1";
}
