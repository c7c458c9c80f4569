#pragma once
// Drives modal dialogs in a test: each step waits until a modal widget of its class is on
// top and then acts on it. Steps must not block (click with a queued call), because a click
// that opens another modal dialog runs that dialog's event loop inside the click.

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>

class ModalScript : public QObject {
public:
    using Action = std::function<void(QWidget *)>;

    ModalScript();
    // `class_name` as QObject::inherits() takes it, e.g. "QMessageBox" or "CameraDlg".
    ModalScript &then(const char *class_name, Action action);
    bool done() const { return _steps.empty(); }
    // From now on a dialog that a step leaves open, and any modal dialog after the steps (a
    // store error box, say), is rejected, so that a failed check cannot hang the test.
    ModalScript &reject_the_rest();

    // How many modal dialogs the script met, and the title of the first.
    int shown() const { return _shown; }
    QString first_title() const { return _first_title; }

    // Clicks a child button (by object name, or a QMessageBox standard button) later, from
    // the event loop, so the caller returns at once.
    static void click_later(QWidget *button);

private:
    void poll();

    struct Step {
        const char *class_name;
        Action action;
    };
    std::deque<Step> _steps;
    bool _reject_rest = false;
    int _shown = 0;
    QString _first_title;
    QTimer _timer;
};
