#pragma once
// The two single-byte code pages the bitmap fonts are indexed by: Windows-1252 (Western) and
// Windows-1251 (Cyrillic). Characters a page lacks become '?', as the system's converter does.

#include <string>

inline constexpr int kCodePageWestern = 1252;
inline constexpr int kCodePageCyrillic = 1251;

// The byte of the code point in the page, or -1 when the page has no such character.
int CodePointToCodePage(char32_t codePoint, int codePage);
// The code point of a byte of the page (0 for the five bytes 1252 leaves undefined and 0x98 of 1251).
char32_t CodePageToCodePoint(unsigned char byte, int codePage);
// UTF-8 text as bytes of the page; malformed sequences and unmapped characters become '?'.
std::string Utf8ToCodePage(const std::string& text, int codePage);
