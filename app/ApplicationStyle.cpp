/*
 * Puts a proxy around the application's style that supplies the toolbars' horizontal and vertical
 * extension arrows itself and forwards the other icon requests. The arrows are read from Qt's
 * resources on first use and kept in the mutable members for later calls.
 */
#include "app/ApplicationStyle.h"

#include <QApplication>
#include <QFile>
#include <QImageReader>
#include <QPixmap>
#include <QStyleFactory>
#include <QStyleOption>

namespace {

// The arrows as Qt ships them: one picture per size, each added at its own size as Qt does.
QIcon ArrowIcon(const char* prefix)
{
    QIcon icon;
    for (int size : {5, 8, 10, 16, 20, 32}) {
        const QString path =
            QStringLiteral(":/qt-project.org/styles/commonstyle/images/toolbar-ext-%1%2.png").arg(QLatin1String(prefix)).arg(size);
        if (!QFile::exists(path))
            continue;
        QImageReader reader(path, "png");
        // With detection off the reader keeps to the format named above instead of trying others
        // by content.
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace

TApplicationStyle::TApplicationStyle(QStyle* base) : QProxyStyle(base) {}

QIcon TApplicationStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                                      const QWidget* widget) const
{
    QIcon* icon = nullptr;
    const char* prefix = nullptr;
    if (standardIcon == SP_ToolBarHorizontalExtensionButton) {
        // Without an option the application's layout direction decides. Each direction has its own
        // slot, so one never returns the other's arrow.
        const bool rtl = option != nullptr ? option->direction == Qt::RightToLeft : QGuiApplication::isRightToLeft();
        icon = &horizontal_[rtl ? 1 : 0];
        prefix = rtl ? "h-rtl-" : "h-";
    } else if (standardIcon == SP_ToolBarVerticalExtensionButton) {
        icon = &vertical_;
        prefix = "v-";
    }
    if (icon == nullptr)
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    if (icon->isNull())
        *icon = ArrowIcon(prefix);
    // Another Qt without those pictures: its own lookup.
    return icon->isNull() ? QProxyStyle::standardIcon(standardIcon, option, widget) : *icon;
}

void InstallApplicationStyle()
{
    // A second style of the same name is created because the proxy owns its base, and setStyle
    // deletes the style it replaces. If the factory does not know the name, the present style
    // stays.
    if (QStyle* base = QStyleFactory::create(QApplication::style()->name()))
        QApplication::setStyle(new TApplicationStyle(base));
}
