#include "forms/camera_dlg.h"

#include "forms/camera_items.h"

// Three forms are all called "Dialog"; see the note in src/ui/CMakeLists.txt.
#include <QtWidgets>
namespace camera_form {
#include "ui_camera.h"
}

#include <QIcon>

CameraDlg::CameraDlg()
    : ui(std::make_unique<camera_form::Ui_Dialog>())
{
    ui->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/img/i15.svg")));
    // Qt gives dialogs a "?" button on Windows; this form has no help to point to.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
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
