#pragma once
// Delphi ShortString fields in binary records: a field of at most n characters
// takes n + 1 bytes, a length byte (0..n) and then n Windows-1252 character
// bytes of which only the first `length` count; the rest is undefined.

#include <QString>
#include <cstdint>

namespace shortstring {

// Reads the field at p that holds at most maxLen characters. A length byte above
// maxLen (a damaged file) is taken as maxLen, so the read never leaves the field.
QString read(const std::uint8_t* p, int maxLen);

// Writes text cut to maxLen characters into the maxLen + 1 bytes at p; unused
// character bytes become 0. Characters without a Windows-1252 byte become '?'.
void write(std::uint8_t* p, int maxLen, const QString& text);

// The text as a field of at most maxLen characters gives it back after a write
// and a read: cut to maxLen characters, and each character Windows-1252 lacks
// turned into '?'. Names that are kept in such fields are compared in this form,
// so that they match the same way before and after a save.
QString StoredForm(const QString& text, int maxLen);

} // namespace shortstring
