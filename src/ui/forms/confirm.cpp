/*
 * Asks an Ok/Cancel question over a window and returns the button that closed the box.
 */
#include "forms/confirm.h"

QMessageBox::StandardButton confirm(QWidget *window, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Ok | QMessageBox::Cancel, window);
    box.setEscapeButton(QMessageBox::Cancel);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}
