#include "forms/keyboard_watch.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWindow>

KeyboardWatch::KeyboardWatch(IsOwn is_own, QObject *parent) : QObject(parent), _is_own(std::move(is_own))
{
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &KeyboardWatch::_on_focus_window);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            emit back();
        else
            emit lost();
    });
}

bool KeyboardWatch::is_text_field(const QWidget *widget)
{
    return qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QTextEdit *>(widget)
        || qobject_cast<const QPlainTextEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget);
}

void KeyboardWatch::_on_focus_window(QWindow *window)
{
    if (!window || !_is_own(window))
        emit lost();
}

bool KeyboardWatch::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show: {
        // A popup menu grabs the keyboard without taking the focus window; a modal dialog
        // may show before the window system hands it the focus.
        if (!watched->isWidgetType())
            break;
        const auto *widget = static_cast<QWidget *>(watched);
        if (widget->isWindow() && (widget->windowType() == Qt::Popup || widget->isModal()))
            emit lost();
        break;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // Seen once, at the window the event is delivered to, before any widget in it.
        if (!watched->isWindowType() || _is_own(static_cast<QWindow *>(watched)))
            break;
        const auto *key = static_cast<QKeyEvent *>(event);
        emit key_elsewhere(key->key(), event->type() == QEvent::KeyPress, key->isAutoRepeat());
        break;
    }
    default:
        break;
    }
    return false;
}
