// Commands given for the picture the window is going to show. While that picture is still being
// read, while the full size a command needs is still being decoded, or while workers read the
// pixels on screen (an edit made on a worker, the magnifier's copy), the command waits here,
// in the order given, and runs once that picture is on screen: the window keeps painting and
// answering meanwhile, with the wait cursor over the view. Stepping to another picture before
// it comes drops what waits for it. Owned by the picture document, which tells it of each
// request, each leave and each arrival.
#pragma once

#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

class QTimer;
class TPictureDocument;

struct TPictureCommandsHooks {
    // The picture on screen was shown reduced and its full size is still to come.
    std::function<bool()> fullSizePending;
    // Asks for the full size now; then runs once no full size is pending any more.
    std::function<void(std::function<void()> then)> whenFullSize;
    // The wait cursor over the view, on while anything waits.
    std::function<void(bool on)> showWait;
};

class TPictureCommands : public QObject {
public:
    explicit TPictureCommands(TPictureDocument& document);
    ~TPictureCommands() override;
    void SetHooks(TPictureCommandsHooks hooks);

    // Runs command now when the picture the window is going to show is on screen (with its full
    // size, when fullSize) and nothing given before it waits; else keeps it for that picture.
    // A command that a waiting command gives while it runs comes next, before the others; one
    // given meanwhile from a window that the running command has opened comes after it. What
    // waits runs only while no modal window is up: opened beneath one, its own windows would
    // wait for that one's caller.
    // An edit is a command that changes the picture: one that waits is an edit still to be made.
    void Run(std::function<void()> command, bool fullSize = false, bool edit = false);
    bool Waiting() const { return !items_.empty(); }
    // A command that waited is running now (its windows may be up).
    bool Running() const { return runningLevel_ >= 0; }
    // An edit given before now has still to be made: not one given after the running command.
    bool EditAhead() const;
    // Commands wait for the picture of path and run once it has come.
    bool WaitingFor(const QString& path) const { return !items_.empty() && !leaving_ && path == path_; }
    // Nothing waits any more (the window closes, the document stops).
    void Drop();

    // From the document: a load of path was asked for; the window leaves the picture it shows
    // or reads (a request may follow at once); the picture of path has been applied.
    void Requested(const QString& path);
    void Leaving();
    void Arrived(const QString& path);
    // No worker reads the pixels on screen any more: what waited for that runs.
    void ReadsEnded();

private:
    struct TItem {
        std::function<void()> command;
        bool fullSize = false;
        bool edit = false;
    };
    // Runs what may run now, in order.
    void Pump();
    void Enqueue(TItem item, bool byRunning);
    // Called from the running command itself, not from a window it has opened.
    bool RunningHere() const;
    // A modal window is up: what waits runs once it has gone.
    bool HeldByModalWindow();
    void SetWaitShown(bool on);

    TPictureDocument& document_;
    TPictureCommandsHooks hooks_;
    std::deque<TItem> items_;
    // The picture the waiting commands are for.
    QString path_;
    // The picture was left; unless it is asked for again at once, what waits is dropped.
    bool leaving_ = false;
    bool leaveCheckPosted_ = false;
    bool pumping_ = false;
    // The event-loop depth at which the running command was called; -1 when none runs.
    int runningLevel_ = -1;
    QTimer* modalWait_ = nullptr;
    // Where a running command's own commands go: before the others.
    std::size_t insertAt_ = 0;
    bool awaitingFullSize_ = false;
    // Tells a full-size wait of a dropped queue from the present one.
    uint64_t generation_ = 0;
    bool waitShown_ = false;
};
