#include "support/modal_script.h"

#include <QAbstractButton>
#include <QApplication>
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

void ModalScript::poll()
{
    if (_steps.empty())
        return;
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || !modal->inherits(_steps.front().class_name))
        return;
    Step step = _steps.front();
    _steps.pop_front();
    step.action(modal);
}
