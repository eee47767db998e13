#pragma once
// Translated printf formats used safely: a translation is used only when it asks for the same
// conversions as the English original.

#include <string>

// The conversions of a printf format in order, one letter each ("%s %s" -> "ss", "%.2f" -> "f");
// "%%" counts as none. Empty with ok = false for anything but flags, width, precision and one of
// d i u f s (no '*', no length modifiers, no "%n").
std::string FormatConversions(const std::string& format, bool& ok);

// The translation of a format when its conversions match the English original's, else the original:
// a broken translation in the data file can never read arguments that are not there.
std::string CheckedFormat(const std::string& translated, const std::string& english);
