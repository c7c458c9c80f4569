#pragma once
// Drives modal dialogs in a test: each step waits until a modal widget of its class is on
// top and then acts on it. Steps must not block (click with a queued call), because a click
// that opens another modal dialog runs that dialog's event loop inside the click.

#include <QPointer>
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
    QTimer _timer;
};
