// A list of the installed scalable fonts, each drawn in its own typeface, with an optional
// block of recently used fonts on top. Items read "Face name =TA" (text font) or
// "Face name =TS" (symbol font); the name part is trimmed wherever it is used, and it is all the
// user sees. A face that is not installed selects the family that stands in for it.
#pragma once

#include <QComboBox>
#include <QStringList>

#include <cstdint>

class TMyFontComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TMyFontComboBox(QWidget* parent = nullptr);

    // Replaces the items with the given "name =TA"/"name =TS" entries, sorted without regard
    // to case; the history is emptied. The constructor fills it from the font database.
    void SetFontItems(QStringList items);
    static QStringList InstalledFontItems();

    QString GetFontName() const;
    void SetFontName(const QString& name);
    bool UseFontHistory() const { return useHistory_; }
    void SetUseFontHistory(bool value) { useHistory_ = value; }
    void AddToFontHistory(int32_t n);
    // The recent fonts' names, newest first, each followed by CR LF.
    QString GetFontHistoryText() const;
    void SetFontHistoryText(const QString& text);
    int32_t HistoryCount() const { return historyCount_; }
    int32_t HistoryMax() const { return historyMax_; }

    static QString ItemName(const QString& item);
    static bool IsSymbolItem(const QString& item);
    // A family of the font database without the foundry it may carry ("Name [Foundry]").
    static QString FamilyName(const QString& family);
    // The installed family that the font configuration shows for a face name.
    static QString StandIn(const QString& name);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    bool useHistory_ = false;
    int32_t historyMax_ = 10;
    int32_t historyCount_ = 0;
};
