/*
 * Drives the script from a 5 ms timer: each tick looks at the active modal widget and, when it
 * inherits the first step's class, pops and runs that step. With reject_the_rest() set, a dialog
 * the step left visible is rejected, and modal dialogs met after the last step are counted and
 * rejected.
 */
#include "support/modal_script.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMetaObject>

ModalScript::ModalScript()
{
    _timer.setInterval(5);
    connect(&_timer, &QTimer::timeout, this, &ModalScript::poll);
    _timer.start();
}

ModalScript &ModalScript::then(const char *class_name, Action action)
{
    _steps.push_back({class_name, std::move(action)});
    return *this;
}

void ModalScript::click_later(QWidget *button)
{
    if (auto *b = qobject_cast<QAbstractButton *>(button))
        QMetaObject::invokeMethod(b, "click", Qt::QueuedConnection);
}

ModalScript &ModalScript::reject_the_rest()
{
    _reject_rest = true;
    return *this;
}

void ModalScript::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    QPointer<QDialog> dialog = qobject_cast<QDialog *>(modal);
    if (!_steps.empty() && modal->inherits(_steps.front().class_name)) {
        if (_shown++ == 0)
            _first_title = modal->windowTitle();
        // Popped before running, since the action may open a modal dialog whose nested event loop
        // calls poll() again.
        Step step = _steps.front();
        _steps.pop_front();
        step.action(modal);
    } else if (_reject_rest && _steps.empty()) {
        ++_shown;
    } else {
        return;
    }
    if (_reject_rest && dialog && dialog->isVisible())
        dialog->reject();
}
