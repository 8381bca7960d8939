// Drops the user input that piled up while the program worked, without running any other event:
// input the window system stamped before the drop began goes as it comes, so a switch, a timer or
// a queued call never runs inside the handler that asked for the drop.
#pragma once

#include <QObject>

#include <cstdint>

class TInputDrop : public QObject {
public:
    enum class TKind { KeyRepeats, Keys, Mouse };

    // Watches the application's input from now on.
    explicit TInputDrop(QObject* parent);

    // The input of kind made before now is dropped as it comes; the first input of that kind made
    // later ends the drop. KeyRepeats drops only the repeats of held keys: distinct presses and
    // releases stay and come in their order.
    void Drop(TKind kind);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static constexpr int kKinds = 3;
    // The last input taken from the window system: its stamp (the window system's milliseconds)
    // and when it came, by this program's clock. An event's stamp says when it was made, not
    // when it comes.
    uint32_t lastStamp_ = 0;
    int64_t lastArrival_ = 0;
    bool seen_ = false;
    // Per kind: input stamped before here is dropped while on_.
    uint32_t cutOff_[kKinds] = {};
    bool on_[kKinds] = {};
};
