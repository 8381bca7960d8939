// The save-picture dialog: the open dialog's base in save mode, with a one-line summary of the
// chosen format's save options, an "Options..." button that opens the save-options dialog for
// the attached I/O component, the extension replaced when the user picks another type, its own
// overwrite question, and two boxes its callers switch on ("Update file timestamp" and the
// "_cr" name switch). A cancelled dialog gives the attached component its options back.
#pragma once

#include "dialogs/PictureOpenDialog.h"

#include <memory>

class QTimer;
class TIOParamsVals;
class TVaruzIrIO;
class TVaruzIrView;

using TIESaveDlgOpt = uint8_t;
constexpr TIESaveDlgOpt sdShowPreview = 1;
constexpr TIESaveDlgOpt sdShowAdvanced = 2;

// Process-wide: the picture dialogs ask their own overwrite question (the viewer sets it).
extern bool UseOwnOverwritePrompt;

enum class TExtensionsShown { Unknown, No, Yes };

class TSaveVaruzIrDialog : public TOpenVaruzIrDialog {
    Q_OBJECT
public:
    explicit TSaveVaruzIrDialog(QObject* owner = nullptr);
    ~TSaveVaruzIrDialog() override;

    TIESaveDlgOpt ExOptions = sdShowPreview | sdShowAdvanced;
    // The component whose save parameters the options button edits; a view stands for its own
    // I/O component and is forgotten when it goes away.
    void SetAttachedVaruzIrIO(TVaruzIrIO* io);
    void SetAttachedVaruzIrIO(TVaruzIrView* view);
    TVaruzIrIO* AttachedVaruzIrIO() const;

    QString PlainFileName, CrFileName;
    bool ShowAddCr = false;
    TExtensionsShown ExtensionsShown = TExtensionsShown::Unknown;
    QTimer* SummaryTimer = nullptr;

    // True when the user confirmed a name, which then has an extension.
    bool Execute() override;

    void UpdateOptionSummary();
    void ShowOptions();
    void ReplaceExtension();
    void ApplyAddCrName();
    // The page set and file type of the name being typed (its extension, else DefaultExt, else
    // the current filter's); false when the registry knows none.
    bool FindFormatPages(uint16_t& pages, int32_t& fileType) const;
    // The summary of a record's options, empty for formats without one.
    static QString OptionSummaryText(const TIOParamsVals& params);

protected:
    bool ConfirmFileOk() override;
    void DoTypeChange() override;
    void DoShow() override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    TVaruzIrIO* fAttached = nullptr;
    QPointer<QObject> fAttachedView;
    bool fFromView = false;
    std::unique_ptr<TIOParamsVals> fBackup;
    bool fOverwriteRequest = false;
};
