/*
 * Asks the user for a file name and format to save a picture under. ExecSaveAsDialog splits the
 * filter text into descriptions, which Qt's file dialog shows, and patterns, which supply
 * extensions and file types. While the dialog is open the user can edit the format's parameters
 * through IO; afterwards the outcome goes back into the same request. Descriptions and patterns
 * pair up by position, so one index addresses both lists.
 */
#include "shell/SaveAsDialog.h"

#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QPushButton>

namespace {

// Empty parts are kept, so even positions stay descriptions and odd ones patterns:
// "JPEG|*.jpg;*.jpeg|PNG|*.png" gives four pieces.
QStringList Pieces(const QString& filter)
{
    return filter.split(QLatin1Char('|'));
}

}  // namespace

QStringList SaveFilterDescriptions(const QString& filter)
{
    const QStringList p = Pieces(filter);
    QStringList out;
    // A last description without patterns is dropped, which keeps this list as long as the one
    // from SaveFilterPatterns.
    for (int i = 0; i + 1 < p.size(); i += 2)
        out << p[i];
    return out;
}

QStringList SaveFilterPatterns(const QString& filter)
{
    const QStringList p = Pieces(filter);
    QStringList out;
    for (int i = 1; i < p.size(); i += 2)
        out << p[i];
    return out;
}

int32_t SaveFileTypeOfExtension(const QString& extension)
{
    const QString e = extension.toLower();
    struct Entry {
        const char* ext;
        int32_t type;
    };
    static const Entry table[] = {{".bmp", ioBMP},  {".gif", ioGIF},  {".jpg", ioJPEG}, {".jpeg", ioJPEG},
                                  {".jp2", ioJP2},  {".j2k", ioJ2K},  {".pcx", ioPCX},  {".png", ioPNG},
                                  {".ppm", ioPXM},  {".tga", ioTGA},  {".tif", ioTIFF}, {".tiff", ioTIFF},
                                  {".pdf", ioPDF}};
    for (const Entry& en : table)
        if (e == QLatin1String(en.ext))
            return en.type;
    return 0;
}

// With the entry "*.jpg;*.jpeg", "photo" becomes "photo.jpg", "photo.JPEG" stays, and "photo.v2"
// becomes "photo.v2.jpg", because v2 is not a writable extension. An index outside the filter,
// such as -1 from a failed lookup, returns the name unchanged.
QString ApplyFilterExtension(const QString& name, const QString& filter, int32_t index)
{
    const QStringList patterns = SaveFilterPatterns(filter);
    if (index < 0 || index >= patterns.size())
        return name;
    const QStringList exts = patterns[index].split(QLatin1Char(';'));
    const QString suffix = QFileInfo(name).suffix().toLower();
    for (const QString& p : exts)
        if (p.mid(2).toLower() == suffix)
            return name;
    // A writable extension of another format names the format the user meant.
    if (!suffix.isEmpty() && SaveFileTypeOfExtension(QLatin1Char('.') + suffix) != 0)
        return name;
    return name + exts.first().mid(1);
}

bool ExecSaveAsDialog(QWidget* owner, TSaveAsRequest& request)
{
    QFileDialog dialog(owner, request.Title);
    // The extra controls below go into the grid layout of Qt's own dialog; a native dialog would
    // not show them.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.ConfirmOverwrite);
    const QStringList descriptions = SaveFilterDescriptions(request.Filter);
    dialog.setNameFilters(descriptions);
    if (request.FilterIndex >= 0 && request.FilterIndex < descriptions.size())
        dialog.selectNameFilter(descriptions[request.FilterIndex]);
    const QFileInfo proposed(request.FileName);
    dialog.setDirectory(proposed.absolutePath());
    dialog.selectFile(proposed.fileName());

    auto* box = new QCheckBox(QStringLiteral("Update file timestamp"), &dialog);
    box->setChecked(request.UpdateTimestamp);
    box->setVisible(request.ShowTimestampBox);
    auto* options = new QPushButton(QStringLiteral("Options..."), &dialog);
    auto* addCr = new QCheckBox(request.AddCrCaption, &dialog);
    addCr->setChecked(request.AddCr);
    addCr->setVisible(request.ShowAddCrBox);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        const int row = grid->rowCount();
        grid->addWidget(box, row, 0, 1, 2);
        grid->addWidget(options, row, 2);
        grid->addWidget(addCr, row + 1, 0, 1, 2);
    }
    // Connected after setChecked, so the initial state does not replace the proposed name.
    QObject::connect(addCr, &QCheckBox::toggled, &dialog,
                     [&](bool on) { dialog.selectFile(on ? request.CrName : request.PlainName); });
    QObject::connect(options, &QPushButton::clicked, &dialog, [&] {
        if (!request.IO)
            return;
        const int index = int(descriptions.indexOf(dialog.selectedNameFilter()));
        const QStringList patterns = SaveFilterPatterns(request.Filter);
        if (index >= 0 && index < patterns.size()) {
            // The first pattern decides the type: "*.tif;*.tiff" gives ".tif" and so ioTIFF.
            // FILETYPE has to be set before DoPreviews opens, and it stays set even when the save
            // dialog is cancelled later.
            const int32_t type = SaveFileTypeOfExtension(patterns[index].split(QLatin1Char(';')).first().mid(1));
            if (type != 0)
                request.IO->Params().FILETYPE = type;
        }
        request.IO->DoPreviews(2, &dialog);
    });
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // The name switch is a preference: kept whether or not the dialog was confirmed.
    request.AddCr = addCr->isChecked();
    if (!accepted || dialog.selectedFiles().isEmpty())
        return false;
    request.FilterIndex = int(descriptions.indexOf(dialog.selectedNameFilter()));
    request.Chosen = ApplyFilterExtension(dialog.selectedFiles().first(), request.Filter, request.FilterIndex);
    request.ExtensionAdded = request.Chosen != dialog.selectedFiles().first();
    // A hidden box keeps the state it was given, so the caller's value comes back unchanged when
    // the box was not shown.
    request.UpdateTimestamp = box->isChecked();
    return true;
}
