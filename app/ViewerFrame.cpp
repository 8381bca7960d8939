/*
 * Keeps the pictures of one folder as a list and shows the current one as text in a label. Opening
 * a file or folder runs ScanFolder, which rebuilds FileList and FileInfos in step, so one index
 * serves both; then the current index and path are set and ShowCurrent writes the label. The
 * magnifier and zoom getters read the program settings through MForm and fall back to fixed values
 * without them.
 */
#include "app/ViewerFrame.h"

#include "app/TMForm.h"
#include "app/TProgramSettings.h"
#include "app/TobrelUtils.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// What the codecs of the program read or will read.
const char* const kBrowsableExtensions[] = {
    ".JPG", ".JPEG", ".JPE", ".JFIF", ".TIF", ".TIFF", ".PNG", ".GIF", ".BMP", ".DIB", ".RLE",
    ".ICO", ".CUR", ".PCX", ".DCX", ".TGA", ".TARGA", ".JP2", ".J2K", ".JPC", ".PSD", ".PBM",
    ".PGM", ".PPM", ".PNM", ".WBMP", ".WMF", ".EMF", ".CRW", ".CR2", ".NEF", ".ORF", ".RAF",
    ".DNG", ".MRW", ".PEF", ".SRF", ".ARW",
};

// Gives the form used in ExtensionList: "a.jpg" becomes ".JPG". A name without a suffix gives an
// empty string, which matches no entry.
QString UpperExtension(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix();
    return suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix.toUpper();
}

}  // namespace

TFImageViewer::TFImageViewer(QWidget* owner) : QWidget(owner)
{
    for (const char* e : kBrowsableExtensions)
        ExtensionList.append(QLatin1String(e));
    // A child widget does not paint its own background by default; the black set below would not
    // show without this.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    label_ = new QLabel(this);
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
    // By default a label takes no focus from the Tab key or a click.
    label_->setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label_);
    // Needs label_ to exist, since ShowCurrent writes to it unchecked.
    ShowCurrent();
}

TFImageViewer::~TFImageViewer() = default;

// Leaves CurrentIndex at -1 and CurrentFile untouched, so the caller has to set them for the new
// folder.
void TFImageViewer::ScanFolder(const QString& folder)
{
    FileList.clear();
    FileInfos.clear();
    CurrentIndex = -1;
    currentFolder_ = IncludeTrailingBackslashW(folder);
    QDir dir(folder);
    // Hidden files are listed too, so a hidden picture opened by name can be found in its folder's
    // list.
    QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    QCollator collator;
    // Compares runs of digits as numbers, so "img2" comes before "img10".
    collator.setNumericMode(true);
    std::sort(entries.begin(), entries.end(),
              [&](const QFileInfo& a, const QFileInfo& b) { return collator.compare(a.fileName(), b.fileName()) < 0; });
    for (const QFileInfo& fi : entries) {
        if (!ExtensionList.contains(UpperExtension(fi.fileName())))
            continue;
        // Both lists grow together after the filter; a change to one must be made to the other.
        FileList.append(PathToAnsiKey(fi.absoluteFilePath()));
        FileInfos.append(TMyFileInfo{-1, fi.absoluteFilePath(), fi.size()});
    }
}

bool TFImageViewer::OpenImageFile(const QString& path)
{
    if (!WideFileExistsNoDir(path))
        return false;
    const QFileInfo fi(path);
    ScanFolder(fi.absolutePath());
    ArchiveMode = false;
    // The lookup must use the same key function as ScanFolder. A file with an extension outside
    // ExtensionList gives -1, yet it still becomes the current file, shown without a position.
    CurrentIndex = FileList.indexOf(PathToAnsiKey(fi.absoluteFilePath()));
    CurrentFile = fi.absoluteFilePath();
    Started = true;
    ShowCurrent();
    return true;
}

bool TFImageViewer::OpenFolder(const QString& path)
{
    if (!WideDirExistsQuiet(path))
        return false;
    ScanFolder(QFileInfo(path).absoluteFilePath());
    ArchiveMode = false;
    CurrentFile.clear();
    Started = true;
    // An empty folder still counts as opened: the result is true, with no current file and only
    // the note.
    if (!FileInfos.isEmpty())
        return ShowImageAtIndex(0);
    ShowCurrent(QStringLiteral("No Image Found."));
    return true;
}

bool TFImageViewer::OpenArchive(const QString& path)
{
    // The lists and CurrentFile stay as they were, so the name of an earlier picture still stands
    // above the note.
    ArchiveMode = false;
    ShowCurrent(QStringLiteral("%1 cannot be opened: archives are not supported yet.").arg(QFileInfo(path).fileName()));
    return false;
}

bool TFImageViewer::ShowImageAtIndex(int32_t index)
{
    // A bad index returns before anything changes, so the current picture stays.
    if (index < 0 || index >= FileInfos.size())
        return false;
    CurrentIndex = index;
    CurrentFile = FileInfos[index].Path;
    Started = true;
    ShowCurrent();
    return true;
}

void TFImageViewer::FocusView()
{
    if (label_->isVisible() && !label_->hasFocus() && QApplication::activeWindow())
        label_->setFocus();
}

bool TFImageViewer::ViewVisible() const
{
    return label_->isVisible();
}

void TFImageViewer::UpdateToolbarState()
{
    // The main window has no image toolbar yet; the status line is all there is to update.
    ShowCurrent();
}

void TFImageViewer::FreeViewerResources()
{
    // The least frame runs no threads or timers and keeps no caches or temporary files.
}

QString TFImageViewer::ShownText() const
{
    return label_->text();
}

// The note lasts only until the next call, which rebuilds the text from the start.
void TFImageViewer::ShowCurrent(const QString& note)
{
    QString text;
    if (!CurrentFile.isEmpty()) {
        text = QFileInfo(CurrentFile).fileName();
        // Index 2 of 10 files shows as "[ 3 / 10 ]".
        if (CurrentIndex >= 0)
            text += QStringLiteral("  [ %1 / %2 ]").arg(CurrentIndex + 1).arg(FileInfos.size());
        text += QStringLiteral("\n\n");
    }
    if (!note.isEmpty())
        text += note + QStringLiteral("\n\n");
    text += QStringLiteral("The image viewer is not built yet.");
    label_->setText(text);
}

int TFImageViewer::MagnifierSize() const
{
    return MForm && MForm->Settings ? MForm->Settings->MagnifierSize : 0;
}

double TFImageViewer::MagnifierFactor() const
{
    // The setting is in tenths: 25 gives 2.5. Dividing by 10.0 keeps the fraction.
    return MForm && MForm->Settings ? MForm->Settings->MagnifierZoom / 10.0 : 2.0;
}

double TFImageViewer::ViewZoom() const
{
    return MForm && MForm->Settings ? MForm->Settings->LastZoomValue : 100.0;
}
