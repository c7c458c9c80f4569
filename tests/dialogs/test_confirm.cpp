// The question box that every removal and deletion asks first: whatever way the operator
// answers it, only an explicit Ok lets the action go on.

#include "forms/confirm.h"
#include "support/modal_script.h"

#include <QAbstractButton>
#include <QtTest>

// Checks that the confirm helper returns Ok only when the operator explicitly accepts, across
// every way the question box can be answered. Each data row pairs an answer with the button result
// confirm must return. The test function queues a ModalScript handler for the next QMessageBox.
// That handler records the box's icon, text, parent and buttons, then answers as the row says. The
// test then calls confirm over a shown window and compares the result and the recorded properties.
// Only the Ok and Enter rows expect Ok.
class TestConfirm : public QObject {
    Q_OBJECT

private slots:
    void only_ok_goes_on_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("expected");
        QTest::newRow("Ok") << "ok" << int(QMessageBox::Ok);
        QTest::newRow("Cancel") << "cancel" << int(QMessageBox::Cancel);
        QTest::newRow("Escape") << "escape" << int(QMessageBox::Cancel);
        // Return activates the box's default button, so this row expecting Ok also pins Ok as the
        // default.
        QTest::newRow("Enter on the default button") << "enter" << int(QMessageBox::Ok);
        QTest::newRow("the window's close button") << "close" << int(QMessageBox::Cancel);
    }
    void only_ok_goes_on()
    {
        QFETCH(QString, answer);
        QFETCH(int, expected);
        QWidget window;
        window.show();

        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString text;
        QWidget *parent = nullptr;
        QMessageBox::StandardButtons buttons;
        ModalScript script;
        // The handler runs inside confirm's modal loop; the locals it writes by reference outlive
        // it because confirm returns only after the box is gone.
        script.then("QMessageBox", [&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            icon = box->icon();
            text = box->text();
            parent = box->parentWidget();
            buttons = box->standardButtons();
            // Ok and Cancel are clicked on the box's own buttons; close goes through the window's
            // close path; the remaining answers are keystrokes.
            if (answer == "ok" || answer == "cancel")
                ModalScript::click_later(box->button(answer == "ok" ? QMessageBox::Ok : QMessageBox::Cancel));
            else if (answer == "close")
                box->close();
            else
                QTest::keyClick(box, answer == "escape" ? Qt::Key_Escape : Qt::Key_Return);
        });
        const QMessageBox::StandardButton result = confirm(&window, "Confirm remove", "Remove preset: Stage");

        QCOMPARE(int(result), expected);
        // The title comes from the script's record of the first modal it met, not from the
        // handler.
        QCOMPARE(script.first_title(), QString("Confirm remove"));
        QCOMPARE(text, QString("Remove preset: Stage"));
        QCOMPARE(icon, QMessageBox::Question);
        QCOMPARE(buttons, QMessageBox::Ok | QMessageBox::Cancel);
        // The box must be parented on the window passed in, not left without a parent.
        QCOMPARE(parent, &window);
    }
};

QTEST_MAIN(TestConfirm)
#include "test_confirm.moc"
