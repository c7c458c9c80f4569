#pragma once
// A store error during an operator's action is shown in a message box and the program goes
// on: the action stops where the store failed, and nothing is silently dropped.

#include "models.h"

#include <QMessageBox>
#include <QWidget>

#include <utility>

template <typename F>
bool store_guarded(QWidget *parent, F &&action)
{
    try {
        std::forward<F>(action)();
        return true;
    } catch (const StoreError &e) {
        QMessageBox::critical(parent, QObject::tr("Camera store"), QString::fromUtf8(e.what()));
        return false;
    }
}
