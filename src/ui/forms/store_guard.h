#pragma once
// A store error during an operator's action is shown in a message box and the program goes
// on: the action stops where the store failed, and nothing is silently dropped.
//
// While the program closes there may be nobody to click a box away (a logout, a service
// manager's stop, a run with no screen), and a box would hold the exit for ever. A
// QuietStoreErrors in scope sends store errors to standard error instead and counts them,
// so that the exit status can tell.

#include "models.h"

#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <utility>

class QuietStoreErrors {
public:
    QuietStoreErrors();
    ~QuietStoreErrors();
    QuietStoreErrors(const QuietStoreErrors &) = delete;
    QuietStoreErrors &operator=(const QuietStoreErrors &) = delete;

    static bool active();
    // Writes "velmora: <what>: <reason>" (or the reason alone) to standard error.
    static void report(const QString &what, const StoreError &error);
    // The store errors reported this way in this run.
    static int count();
};

// `what` says, for standard error, what was not done ("the place of ... was not saved").
template <typename F>
bool store_guarded(QWidget *parent, F &&action, const QString &what = QString())
{
    try {
        std::forward<F>(action)();
        return true;
    } catch (const StoreError &e) {
        if (QuietStoreErrors::active())
            QuietStoreErrors::report(what, e);
        else
            QMessageBox::critical(parent, QObject::tr("Camera store"), QString::fromUtf8(e.what()));
        return false;
    }
}
