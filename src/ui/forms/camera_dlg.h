#pragma once
// The form for one camera's connection data, used both to add a camera and to edit one.
// Every field is free text: nothing is validated here, the store keeps what was typed.

#include <QDialog>
#include <QString>
#include <QVariant>

#include <memory>

namespace camera_form {
class Ui_Dialog;
}

class CameraDlg : public QDialog {
    Q_OBJECT
public:
    CameraDlg();
    ~CameraDlg() override;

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
    std::unique_ptr<camera_form::Ui_Dialog> ui;
    bool _pwr_edited = false;
};
