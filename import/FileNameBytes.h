// File names as the file system keeps them, carried as text. A card written by another system
// may hold names whose bytes are not UTF-8; decoded the usual way each such byte becomes U+FFFD
// and the name can no longer be written or found again. Here each byte that is not part of valid
// UTF-8 is kept as a lone low surrogate (U+DC80..U+DCFF, which valid UTF-8 never yields), so
// the text goes through naming and comparison and turns back into the very same bytes.
#pragma once

#include <QByteArray>
#include <QString>

QString DecodeFileNameBytes(const QByteArray& bytes);
QByteArray EncodeFileNameBytes(const QString& name);
// The name as a person reads it: each kept byte shows as U+FFFD.
QString ShownFileName(const QString& name);
