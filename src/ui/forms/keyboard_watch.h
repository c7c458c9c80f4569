#pragma once
// Tells when the keyboard leaves the controller's own windows (the main window and its
// players): a modal dialog or a popup menu opens, or another program takes the focus. A
// key released after that goes to the dialog, the menu or the other program, so the
// windows that drove a camera with it never hear of it. Key events that land in the
// program's other windows are passed on all the same: a key let go in a dialog was let go.

#include <QObject>

#include <functional>

class QWidget;
class QWindow;

class KeyboardWatch : public QObject {
    Q_OBJECT
public:
    // Whether a window is one of the controller's own.
    using IsOwn = std::function<bool(const QWindow *window)>;

    // Watches the whole application for as long as it lives.
    KeyboardWatch(IsOwn is_own, QObject *parent = nullptr);

    // A widget that takes typed text: keys pressed there are text, not motion.
    static bool is_text_field(const QWidget *widget);

signals:
    void lost();
    // The program has the keyboard again after another program had it.
    void back();
    void key_elsewhere(int key, bool pressed, bool auto_repeat);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _on_focus_window(QWindow *window);

    IsOwn _is_own;
};
