/*
 * Edits one camera's name, address, VISCA and RTSP ports and login. The setters fill the fields
 * from stored values, and the getters return the fields' text. On OK, accept has refusal trim and
 * check the address and both ports, shows the first problem, then runs the optional _commit hook.
 * The dialog closes only when both pass. A flag also records whether the password was typed by
 * hand.
 */
#include "forms/camera_dlg.h"

#include "forms/camera_items.h"

// Three forms are all called "Dialog"; see the note in src/ui/CMakeLists.txt.
#include <QtWidgets>
namespace camera_form {
#include "ui_camera.h"
}

#include "visca/camera_address.h"

#include <QIcon>
#include <QMessageBox>

CameraDlg::CameraDlg()
    : ui(std::make_unique<camera_form::Ui_Dialog>())
{
    ui->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/img/i15.svg")));
    // Qt gives dialogs a "?" button on Windows; this form has no help to point to.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // textEdited, unlike textChanged, is not raised by setText, so setPwr filling the field leaves
    // _pwr_edited false; only the user's typing sets it.
    connect(ui->edtPasword, &QLineEdit::textEdited, this, [this] { _pwr_edited = true; });
}

CameraDlg::~CameraDlg() = default;

QString CameraDlg::cam_name() const { return ui->edtTitle->text(); }
void CameraDlg::setCamName(const QString &name) { ui->edtTitle->setText(name); }
QString CameraDlg::ipaddr() const { return ui->edtIpAddr->text(); }
void CameraDlg::setIpaddr(const QString &address) { ui->edtIpAddr->setText(address); }
QString CameraDlg::visca_port() const { return ui->edtPort->text(); }
void CameraDlg::setViscaPort(const QVariant &port) { ui->edtPort->setText(port_text(port)); }
QString CameraDlg::username() const { return ui->edtUserName->text(); }
void CameraDlg::setUsername(const QString &name) { ui->edtUserName->setText(name); }
QString CameraDlg::pwr() const { return ui->edtPasword->text(); }
void CameraDlg::setPwr(const QString &password) { ui->edtPasword->setText(password); }
QString CameraDlg::rtsp_port() const { return ui->edtRtspPort->text(); }
void CameraDlg::setRtspPort(const QVariant &port) { ui->edtRtspPort->setText(port_text(port)); }

QString CameraDlg::refusal()
{
    // The trimmed text is written back into the fields, so what the getters return after OK is
    // exactly what was checked.
    for (QLineEdit *field : {ui->edtIpAddr, ui->edtPort, ui->edtRtspPort})
        field->setText(field->text().trimmed());

    QLineEdit *refused = nullptr;
    QString message;
    const QString address = ui->edtIpAddr->text();
    if (!address.isEmpty() && !sendable_address(address)) {
        refused = ui->edtIpAddr;
        message = tr("%1: \"%2\" cannot be used. Type the camera's IPv4 address as four numbers "
                     "from 0 to 255, such as 192.168.0.10 (not a name, an IPv6 address or a "
                     "broadcast address), or leave the field empty.")
                      .arg(ui->label_2->text(), address);
    }
    const QPair<QLineEdit *, QLabel *> ports[] = {{ui->edtPort, ui->label_3}, {ui->edtRtspPort, ui->label_5}};
    for (const auto &[field, label] : ports) {
        // Only the first refused field is reported: a bad address skips both port checks, and a
        // bad VISCA port hides a bad RTSP port.
        if (refused || field->text().isEmpty() || port_number(field->text()))
            continue;
        refused = field;
        message = tr("%1: \"%2\" cannot be used. Type a whole number from 1 to 65535, or leave the "
                     "field empty.")
                      .arg(label->text(), field->text());
    }
    if (refused) {
        refused->setFocus();
        refused->selectAll();
    }
    return message;
}

void CameraDlg::accept()
{
    const QString message = refusal();
    if (!message.isEmpty()) {
        QMessageBox::warning(this, windowTitle(), message);
        return;
    }
    // When a commit hook is set and returns false, the dialog stays open without a message from
    // here.
    if (_commit && !_commit())
        return;
    QDialog::accept();
}
