// Leaks inside system libraries that Qt loads (fontconfig's caches), which we do not own. Built into
// the dialog tests so the suppression holds however the test is started.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
