/*
 * Builds a settings window from the options a SANE device describes and carries the user's values
 * to the device while it is open. ShowScannerSettings runs on the session's thread, posts the
 * dialog to the interface thread and waits on a shared channel. A changed editor puts its option
 * into the channel's queue; the session's thread applies it, reads the options again and posts
 * them back to ShowOptions, which updates or rebuilds the editors. The dialog works on copies of
 * the options and never touches the device. Closing it closes the channel, which ends the wait
 * once the queue is empty.
 */
#include "acquire/scanner/ScannerSettingsDialog.h"

#include "acquire/scanner/AcquireLog.h"
#include "acquire/scanner/SaneSourceManager.h"
#include "platform/qt/ErrorGuards.h"
#include "platform/qt/ThreadHandOff.h"

#include <sane/sane.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>

#include <climits>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace {

QString UnitSuffix(int32_t unit)
{
    // Each suffix starts with a space because it is appended straight to the number; a unit not
    // listed gives no suffix.
    switch (unit) {
    case SANE_UNIT_PIXEL: return QStringLiteral(" px");
    case SANE_UNIT_BIT: return QStringLiteral(" bit");
    case SANE_UNIT_MM: return QStringLiteral(" mm");
    case SANE_UNIT_DPI: return QStringLiteral(" dpi");
    case SANE_UNIT_PERCENT: return QStringLiteral(" %");
    case SANE_UNIT_MICROSECOND: return QStringLiteral(" \u00b5s");
    default: return {};
    }
}

QString NumberText(double value, int32_t type)
{
    // Six significant digits without trailing zeros for fixed-point values, so 25.4 stays "25.4"
    // and 300.0 becomes "300"; integers are rounded to the nearest whole number.
    return type == SANE_TYPE_FIXED ? QString::number(value, 'g', 6) : QString::number(std::lround(value));
}

// Options that change the same widgets: a window shows them again in place.
bool SameShape(const TSaneOption& a, const TSaneOption& b)
{
    // The value, Active and Settable are left out on purpose: ShowOptions updates those in place,
    // so a difference there needs no rebuild.
    return a.Index == b.Index && a.Name == b.Name && a.Type == b.Type && a.Count == b.Count &&
           a.HasRange == b.HasRange && a.Min == b.Min && a.Max == b.Max && a.Step == b.Step &&
           a.Numbers == b.Numbers && a.Strings == b.Strings && a.Title == b.Title;
}

// Arrays (gamma tables and the like) take one value per word: no field edits them.
bool Shown(const TSaneOption& o)
{
    // Groups become boxes in Build, not editors. The name test also drops SANE's option 0, the
    // nameless count of options.
    return o.Type != SANE_TYPE_GROUP && !o.Name.empty() && o.Count == 1;
}

}  // namespace

// Sets up only the frame; the body stays empty until the first ShowOptions.
TScannerSettingsDialog::TScannerSettingsDialog(const QString& deviceName, bool settingsOnly, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Scanner Settings"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(deviceName, this));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // body_ and its layout last as long as the dialog; Build replaces only what is inside them.
    body_ = new QWidget(scroll);
    bodyLayout_ = new QVBoxLayout(body_);
    scroll->setWidget(body_);
    layout->addWidget(scroll);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* go = buttons->addButton(settingsOnly ? tr("OK") : tr("Scan"), QDialogButtonBox::AcceptRole);
    go->setObjectName(QStringLiteral("accept"));
    go->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(460, 560);
}

void TScannerSettingsDialog::ShowOptions(const std::vector<TSaneOption>& options)
{
    // Options are compared pair by pair in order, so an added, removed or moved option forces a
    // rebuild. When just values changed, the widgets survive and keep the focus and the scroll
    // position.
    bool same = options.size() == options_.size();
    for (size_t i = 0; same && i < options.size(); ++i)
        same = SameShape(options[i], options_[i]);
    // Stored before any editor is touched: the editors' handlers look their option up in options_
    // and must find the device's latest state.
    options_ = options;
    if (!same) {
        Build(options);
    } else {
        for (const TSaneOption& o : options_) {
            auto editor = editors_.find(o.Index);
            // Groups, arrays and nameless options never got an editor.
            if (editor == editors_.end())
                continue;
            // Hiding the row through its form takes the label along with the editor.
            forms_[o.Index]->setRowVisible(editor->second, o.Active);
            editor->second->setEnabled(o.Settable);
            ShowValue(editor->second, o);
        }
    }
    emit OptionsShown();
}

void TScannerSettingsDialog::Build(const std::vector<TSaneOption>& options)
{
    // takeAt hands over the layout item but not its widget, so both are deleted; for the stretch
    // at the end widget() is null. Deleting a group box also deletes its form and editors.
    while (QLayoutItem* item = bodyLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The maps still point at the widgets just deleted and must be emptied before new ones are
    // entered.
    forms_.clear();
    editors_.clear();
    QGroupBox* box = nullptr;
    QFormLayout* form = nullptr;
    auto newBox = [&](const QString& title) {
        box = new QGroupBox(title, body_);
        form = new QFormLayout(box);
        form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        bodyLayout_->addWidget(box);
    };
    for (const TSaneOption& o : options) {
        if (o.Type == SANE_TYPE_GROUP) {
            newBox(QString::fromStdString(o.Title));
            continue;
        }
        if (!Shown(o))
            continue;
        // Options that come before the first group go into a box without a title.
        if (box == nullptr)
            newBox(QString());
        QWidget* editor = MakeEditor(o);
        editor->setObjectName(QString::fromStdString(o.Name));
        editor->setToolTip(QString::fromStdString(o.Description));
        editor->setEnabled(o.Settable);
        // Switches and buttons carry their own title.
        if (o.Type == SANE_TYPE_BOOL || o.Type == SANE_TYPE_BUTTON)
            form->addRow(editor);
        else
            form->addRow(QString::fromStdString(o.Title), editor);
        form->setRowVisible(editor, o.Active);
        forms_[o.Index] = form;
        editors_[o.Index] = editor;
        // The value is set last, once the editor has its range or list; ShowValue keeps this from
        // being taken for a user's change.
        ShowValue(editor, o);
    }
    // Takes up the spare height so that the boxes stay together at the top.
    bodyLayout_->addStretch(1);
}

// Chooses the widget by type first, then by constraint: a list of allowed values gives a combo
// box, otherwise text gets a line and numbers a spin box. The widget has no parent until Build
// adds it to a form.
QWidget* TScannerSettingsDialog::MakeEditor(const TSaneOption& o)
{
    const QString title = QString::fromStdString(o.Title);
    // The handlers keep the index instead of a copy of the option, which would go stale after the
    // next ShowOptions.
    const int32_t index = o.Index;
    // The option as the window has it when the user changes it, with the new value.
    auto current = [this, index]() -> TSaneOption {
        for (const TSaneOption& option : options_)
            if (option.Index == index)
                return option;
        return {};
    };
    switch (o.Type) {
    case SANE_TYPE_BOOL: {
        auto* check = new QCheckBox(title);
        connect(check, &QCheckBox::toggled, this, [this, current](bool on) {
            TSaneOption option = current();
            option.Flag = on;
            Changed(option);
        });
        return check;
    }
    case SANE_TYPE_BUTTON: {
        auto* button = new QPushButton(title);
        connect(button, &QPushButton::clicked, this, [this, current] { Changed(current()); });
        return button;
    }
    case SANE_TYPE_STRING: {
        if (!o.Strings.empty()) {
            auto* combo = new QComboBox;
            for (const std::string& s : o.Strings)
                combo->addItem(QString::fromStdString(s));
            // activated fires only when the user picks an entry, not when the index is set by
            // code.
            connect(combo, &QComboBox::activated, this, [this, current, combo](int i) {
                TSaneOption option = current();
                option.Text = combo->itemText(i).toStdString();
                Changed(option);
            });
            return combo;
        }
        auto* line = new QLineEdit;
        // One place is left for the terminating NUL that SANE counts in a string's size: a
        // MaxLength of 32 allows 31 characters.
        if (o.MaxLength > 1)
            line->setMaxLength(o.MaxLength - 1);
        connect(line, &QLineEdit::editingFinished, this, [this, current, line] {
            TSaneOption option = current();
            // editingFinished also comes when the field merely loses the focus; unchanged text is
            // not sent to the device.
            if (option.Text == line->text().toStdString())
                return;
            option.Text = line->text().toStdString();
            Changed(option);
        });
        return line;
    }
    default: break;
    }
    // Integer and fixed-point numbers.
    if (!o.Numbers.empty()) {
        auto* combo = new QComboBox;
        for (double v : o.Numbers)
            combo->addItem(NumberText(v, o.Type) + UnitSuffix(o.Unit), v);
        // The number is read from the item's data, so the rounding and the unit in the shown text
        // do not matter.
        connect(combo, &QComboBox::activated, this, [this, current, combo](int i) {
            TSaneOption option = current();
            option.Number = combo->itemData(i).toDouble();
            Changed(option);
        });
        return combo;
    }
    if (o.Type == SANE_TYPE_FIXED) {
        auto* spin = new QDoubleSpinBox;
        // Without this, typing 300 would send 3, 30 and 300 to the device one after the other.
        spin->setKeyboardTracking(false);
        // A step of 5 shows whole numbers; a step of 0.1, or no range at all, shows two decimals.
        spin->setDecimals(o.HasRange && o.Step > 0 && o.Step >= 1 ? 0 : 2);
        // Without a range of its own the option gets the whole-number limits of SANE's 16.16
        // fixed-point type.
        spin->setRange(o.HasRange ? o.Min : -32768.0, o.HasRange ? o.Max : 32767.0);
        spin->setSingleStep(o.HasRange && o.Step > 0 ? o.Step : 1.0);
        spin->setSuffix(UnitSuffix(o.Unit));
        connect(spin, &QDoubleSpinBox::valueChanged, this, [this, current](double v) {
            TSaneOption option = current();
            option.Number = v;
            Changed(option);
        });
        return spin;
    }
    auto* spin = new QSpinBox;
    spin->setKeyboardTracking(false);
    // The limits are doubles and are clamped before the cast, as converting a double outside int's
    // range is undefined.
    spin->setRange(o.HasRange ? int(std::max<double>(o.Min, INT_MIN)) : INT_MIN,
                   o.HasRange ? int(std::min<double>(o.Max, INT_MAX)) : INT_MAX);
    spin->setSingleStep(o.HasRange && o.Step >= 1 ? int(o.Step) : 1);
    spin->setSuffix(UnitSuffix(o.Unit));
    connect(spin, &QSpinBox::valueChanged, this, [this, current](int v) {
        TSaneOption option = current();
        option.Number = v;
        Changed(option);
    });
    return spin;
}

void TScannerSettingsDialog::ShowValue(QWidget* editor, const TSaneOption& o)
{
    // Without the blocker, showing the device's value would fire the change handlers and send it
    // back to the device, whose answer would be shown again.
    const QSignalBlocker quiet(editor);
    // Buttons match none of the casts, as they have no value to show. In a combo box words are
    // found by text and numbers by item data; a value not in the list leaves nothing selected.
    if (auto* check = qobject_cast<QCheckBox*>(editor))
        check->setChecked(o.Flag);
    else if (auto* combo = qobject_cast<QComboBox*>(editor))
        combo->setCurrentIndex(o.Type == SANE_TYPE_STRING ? combo->findText(QString::fromStdString(o.Text))
                                                          : combo->findData(o.Number));
    else if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->setText(QString::fromStdString(o.Text));
    else if (auto* dspin = qobject_cast<QDoubleSpinBox*>(editor))
        dspin->setValue(o.Number);
    else if (auto* spin = qobject_cast<QSpinBox*>(editor))
        spin->setValue(static_cast<int>(std::lround(o.Number)));
}

// options_ is not changed here: the window's copy follows only when the device's answer arrives
// through ShowOptions.
void TScannerSettingsDialog::Changed(const TSaneOption& option)
{
    if (OnChange)
        OnChange(option);
}

namespace {

// What passes from the window (interface thread) to the session's thread.
struct TSettingsChannel {
    // Guards values, closed and accepted; changed is signalled when a value is queued or the
    // channel closes.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<TSaneOption> values;
    bool closed = false;
    bool accepted = false;

    void Push(const TSaneOption& option)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (closed)
                return;
            values.push_back(option);
        }
        changed.notify_all();
    }
    // The first call decides. An accepted dialog reports finished and is destroyed afterwards, and
    // the later Close(false) must not overwrite the acceptance.
    void Close(bool ok)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (closed)
                return;
            closed = true;
            accepted = ok;
        }
        changed.notify_all();
    }
};

// Runs on the session's thread: the window lives on the interface thread, the device stays here.
bool ShowScannerSettings(TSaneDevice& device, bool settingsOnly)
{
    QCoreApplication* app = QCoreApplication::instance();
    // On the interface thread the wait below would block the very thread that has to show the
    // window, and it would never end.
    if (app == nullptr || qobject_cast<QApplication*>(app) == nullptr || QThread::currentThread() == app->thread()) {
        qCWarning(lcAcquire, "scanner settings: no window outside a session's own thread");
        return false;
    }
    // Shared because posted calls and the dialog's connections can outlive this function.
    auto channel = std::make_shared<TSettingsChannel>();
    // Touched on the interface thread only.
    auto window = std::make_shared<QPointer<TScannerSettingsDialog>>();
    const QString name = QString::fromStdString(device.Name());
    // Read here and passed on as a copy, so the interface thread need not ask the device.
    const std::vector<TSaneOption> first = device.Options();
    PostHandedOff(app, [channel, window, name, settingsOnly, first] {
        const bool shown = GuardHandler(lcAcquire(), "scanner settings", [&] {
            auto* dialog = new TScannerSettingsDialog(name, settingsOnly, QApplication::activeWindow());
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->setWindowModality(Qt::ApplicationModal);
            dialog->OnChange = [channel](const TSaneOption& option) { channel->Push(option); };
            QObject::connect(dialog, &QDialog::finished, dialog,
                             [channel](int result) { channel->Close(result == QDialog::Accepted); });
            // Covers a dialog destroyed without having finished, for instance along with its
            // parent; the session's thread would otherwise wait forever.
            QObject::connect(dialog, &QObject::destroyed, [channel] { channel->Close(false); });
            dialog->ShowOptions(first);
            *window = dialog;
            dialog->show();
        });
        // With no window shown nobody else would close the channel.
        if (!shown)
            channel->Close(false);
    });

    for (;;) {
        TSaneOption option;
        {
            // The lock is held only to take one value, not during SetOption, so the interface
            // thread can queue more while a slow device works.
            std::unique_lock<std::mutex> lock(channel->mutex);
            channel->changed.wait(lock, [&] { return !channel->values.empty() || channel->closed; });
            // Values given before the window closed still reach the device.
            if (channel->values.empty())
                break;
            option = std::move(channel->values.front());
            channel->values.pop_front();
        }
        bool reload = false;
        const int32_t status = device.SetOption(option, reload);
        if (status != SANE_STATUS_GOOD)
            qCInfo(lcAcquire, "scanner settings: %s refused: %s", option.Name.c_str(), IESaneStatusText(status).c_str());
        // Shown again also after a refusal: the window goes back to the device's value.
        PostHandedOff(app, [window, options = device.Options()] {
            // The pointer becomes null once the dialog is deleted, so an answer that arrives late
            // is dropped.
            if (*window)
                GuardHandler(lcAcquire(), "scanner settings", [&] { (*window)->ShowOptions(options); });
        });
    }
    // Cancel gives false, but values already sent to the device are not taken back here.
    std::lock_guard<std::mutex> lock(channel->mutex);
    return channel->accepted;
}

}  // namespace

void IEInstallScannerSettingsWindow()
{
    // Registers just the function; each call of it makes a dialog of its own.
    IESaneSetSettingsWindow(ShowScannerSettings);
}
