// The About window: the program's name and version, the maker's web site and support
// address as links, and a button that opens the home page.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The maker's addresses the window shows and opens.
extern const char* const kMakerHomePage;
extern const char* const kMakerWebSite;
extern const char* const kMakerEmail;

class TAboutWindow : public QDialog {
    Q_OBJECT
public:
    explicit TAboutWindow(QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QLabel* VersionLabel = nullptr;
    QLabel* LblWebsite = nullptr;
    QLabel* LblEmail = nullptr;
    QPushButton* BntHome = nullptr;
    QPushButton* BntClose = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};
