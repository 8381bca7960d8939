// The program's number entries: an integer edit and a real-number edit, each an inner line
// edit with up/down arrows beside it, range checking, digit-only typing, their own clipboard
// keys, wheel stepping and an optional linked slider that takes the focus when the mouse
// lingers over the entry, so that the wheel then moves the slider.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>

class QLineEdit;
class QToolButton;
class TTobrelTrackBar;

// Shared layout and input plumbing of the two entries: an edit on the left and two stacked
// arrow buttons on the right with the control's height.
class TMyNumberEditBase : public QWidget {
    Q_OBJECT
public:
    explicit TMyNumberEditBase(QWidget* parent);

    std::function<void(QObject* sender)> OnChange;
    TTobrelTrackBar* Slider = nullptr;

    QLineEdit* Edit() const { return edit_; }
    void SetEnabled(bool value);
    void FocusEdit();
    bool IsEditFocused() const;

    // Wide enough for the longest number of the range and the arrows: a layout never squeezes
    // the entry until its number scrolls out of sight.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

    // Shows text and selects it when the edit has the focus.
    void ShowText(const QString& text);
    // What a typed character may do: true lets it through.
    virtual bool AcceptChar(QChar c) = 0;
    virtual void Step(bool up) = 0;
    virtual void TextChanged() = 0;
    // Leaving the edit and pressing an arrow bring an out-of-range text back into the range.
    virtual void ClampText() = 0;
    // The clipboard text that Ctrl+V may paste.
    virtual bool CanPaste(const QString& text) const = 0;
    virtual void MouseMovedOver() = 0;
    // The longest text the range allows.
    virtual QString WidestText() const = 0;
    bool MinusMisplaced() const;

    QLineEdit* edit_ = nullptr;
    QToolButton* up_ = nullptr;
    QToolButton* down_ = nullptr;
    bool updating_ = false;
    QPoint lastMouse_{-1, -1};
};

class TMySpinEdit : public TMyNumberEditBase {
    Q_OBJECT
public:
    explicit TMySpinEdit(QWidget* parent = nullptr);

    int32_t MinValue() const { return min_; }
    int32_t MaxValue() const { return max_; }
    int32_t Value() const { return value_; }
    void SetMinValue(int32_t v);
    void SetMaxValue(int32_t v);
    // Does not clamp: the edit's change handling brings text and value into the range.
    void SetValue(int32_t v);

protected:
    bool AcceptChar(QChar c) override;
    void Step(bool up) override;
    void TextChanged() override;
    void ClampText() override;
    bool CanPaste(const QString& text) const override;
    void MouseMovedOver() override;
    QString WidestText() const override;

private:
    int32_t TextNumber() const;
    int32_t min_ = 0, max_ = 100, value_ = 0;
    int32_t moveCount_ = 0;
};

class TMyDoubleEdit : public TMyNumberEditBase {
    Q_OBJECT
public:
    explicit TMyDoubleEdit(QWidget* parent = nullptr);

    double MinValue() const { return min_; }
    double MaxValue() const { return max_; }
    double Value() const { return value_; }
    int32_t DecNumbers() const { return decNumbers_; }
    double StepAmount() const { return step_; }
    void SetMinValue(double v);
    void SetMaxValue(double v);
    void SetValue(double v);
    void SetDecNumbers(int32_t n);
    void SetStepAmount(double v) { step_ = v; }
    QString FormatValue(double v) const;

protected:
    bool AcceptChar(QChar c) override;
    void Step(bool up) override;
    void TextChanged() override;
    void ClampText() override;
    bool CanPaste(const QString& text) const override;
    void MouseMovedOver() override;
    QString WidestText() const override;

private:
    double min_ = 0.0, max_ = 10.0, value_ = 0.0, step_ = 0.1;
    int32_t decNumbers_ = 2;
};

// Reads a real number with the system's separator, then with "," and "." exchanged once;
// fallback when neither reads. ok tells whether a number was read.
double ParseFloatLenient(const QString& text, double fallback, bool* ok = nullptr);
