#pragma once
// The form for one camera's connection data, used both to add a camera and to edit one.
//
// OK checks what the program must be able to use: the address and the two ports lose the
// spaces around them, and an address the VISCA client cannot send to, or a port that is not
// 1 to 65535, is refused with a message that names the field; either may stay empty (a
// camera without control, or without video). Then the caller's commit stores the fields.
// The form closes only when both went through, so what was typed is never lost to a refusal
// or to a store that failed.

#include <QDialog>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace camera_form {
class Ui_Dialog;
}

class CameraDlg : public QDialog {
    Q_OBJECT
public:
    CameraDlg();
    ~CameraDlg() override;

    // Stores the form's fields; true when they were stored. It tells the operator itself
    // when they were not.
    using Commit = std::function<bool()>;
    void set_commit(Commit commit) { _commit = std::move(commit); }

    // Checks the fields, then commits; closes the form only when both went through.
    void accept() override;

    QString cam_name() const;
    void setCamName(const QString &name);
    QString ipaddr() const;
    void setIpaddr(const QString &address);
    QString visca_port() const;
    // Ports come from the store as an int or the text the operator typed; a NULL shows empty.
    void setViscaPort(const QVariant &port);
    QString username() const;
    void setUsername(const QString &name);
    QString pwr() const;
    void setPwr(const QString &password);
    // True once the operator has typed into the password field (setPwr does not count).
    bool pwr_edited() const { return _pwr_edited; }
    QString rtsp_port() const;
    void setRtspPort(const QVariant &port);

private:
    // The message for the first field the program cannot use, focused; empty when all can
    // be used.
    QString refusal();

    std::unique_ptr<camera_form::Ui_Dialog> ui;
    bool _pwr_edited = false;
    Commit _commit;
};
