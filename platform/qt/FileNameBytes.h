// File names as the file system keeps them, carried as text. A name written by another system
// may hold bytes that are not UTF-8; decoded the usual way each such byte becomes U+FFFD and
// the file can no longer be found again. Here each byte that is not part of valid UTF-8 is kept
// as a lone low surrogate (U+DC80..U+DCFF, which valid UTF-8 never yields), so the text goes
// through naming and comparison and turns back into the very same bytes. Every path of the Qt
// side reaches the file system through this one conversion; Qt's own file classes encode as
// UTF-8 and would miss such a file (platform/qt/FileSystemCalls.h holds the calls that do not).
#pragma once

#include <QByteArray>
#include <QString>

#include <filesystem>

class QUrl;

QString DecodeFileNameBytes(const QByteArray& bytes);
QByteArray EncodeFileNameBytes(const QString& name);
// The name as a person reads it: each kept byte shows as U+FFFD.
QString ShownFileName(const QString& name);

// A path as the imaging core and the system take it: the bytes the file system knows it by.
std::filesystem::path FileSystemPath(const QString& path);
QString PathOfFileSystem(const std::filesystem::path& path);

// The local path of a file address, its percent-encoded bytes kept as they are; empty for an
// address that names no local file.
QString LocalPathOfUrl(const QUrl& url);
// The file address of a path, its bytes percent-encoded.
QUrl UrlOfLocalPath(const QString& path);

// A name or path that the user edited from ShownFileName(kept): where it still begins with the
// shown text of kept up to its extension, followed by no more than an extension, that part is
// kept's own again. Any other text is the user's.
QString KeptNameOfEdited(const QString& kept, const QString& edited);
