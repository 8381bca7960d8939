// The filter of the open-picture dialog: every readable picture kind and the archives, each row
// a description and its name patterns, in the order the dialog lists them.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct TOpenFilterRow {
    QString Description;
    QStringList Patterns;  // "*.gif"
};

const QList<TOpenFilterRow>& OpenPictureFilterRows();
// The rows as the picture open dialog takes them: "Description|*.a;*.b|...".
QString OpenPictureFilterText();
