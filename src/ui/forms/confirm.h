#pragma once
// The one question box of the program: a question icon, the title and text, Ok and Cancel,
// over `window`. Escape and the window's close button answer Cancel, so an action goes on
// only on an explicit Ok.

#include <QMessageBox>
#include <QString>

class QWidget;

QMessageBox::StandardButton confirm(QWidget *window, const QString &title, const QString &text);
