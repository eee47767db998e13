// Compiled only so that its target owns a precompiled header (cmake/PrecompiledHeaders.cmake).
int main() { return 0; }
