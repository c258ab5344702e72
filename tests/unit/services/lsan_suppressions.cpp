// Leak reports the sanitizer build should not count: fontconfig keeps its caches for the
// life of the process once poppler has looked up a font, and frees them never.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
