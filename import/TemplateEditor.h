// "Template List": the renaming templates the import window offers, added, edited, removed and
// reordered.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>

class QPushButton;
class QTreeWidget;

class TFileTemplateWin : public QDialog {
    Q_OBJECT
public:
    explicit TFileTemplateWin(QWidget* owner);

    QString TemplatesText;  // one template a line; in and out
    int32_t InitialIndex = -1;
    bool ListModified = false;
    bool Accepted = false;  // OK was pressed
    // The row selected when the editor closed; -1 none.
    int32_t SelectedIndex() const;

    QTreeWidget* TemplateList = nullptr;
    void BntAddClick();
    void BntEditClick();
    void BntRemoveClick();
    void BntExUpClick();
    void BntExDnClick();
    void BntOKClick();
    // The text dialog behind Add and Edit: false when cancelled. Tests replace it.
    std::function<bool(const QString& caption, const QString& prompt, QString& text)> AskText;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void TemplateListSelectItem();
    void Swap(int32_t from, int32_t to);

    QPushButton* BntEdit = nullptr;
    QPushButton* BntRemove = nullptr;
    QPushButton* BntExUp = nullptr;
    QPushButton* BntExDn = nullptr;
};
