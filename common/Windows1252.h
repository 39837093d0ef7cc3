#pragma once
// Windows-1252 ("ANSI" on a western Windows), the code page of the ShortString
// fields in files written on Windows. Bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D are
// undefined in the code page; Windows maps them to the control characters of the
// same value, and so do we, so every byte sequence decodes and encodes back unchanged.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace common {

namespace cp1252 {

QString decode(QByteArrayView bytes);

// A character the code page lacks becomes '?', as Windows' best-fit conversion
// does for characters it cannot map.
QByteArray encode(const QString& text);

// True when every character of text has a Windows-1252 byte.
bool canEncode(const QString& text);

} // namespace cp1252

} // namespace common
