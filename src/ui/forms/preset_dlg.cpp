/*
 * A dialog built from the generated preset form: OK and Cancel end exec through accept and reject,
 * set_screenshot puts the picture in the form's label, and get_title reads the typed title.
 */
#include "forms/preset_dlg.h"

#include <QtWidgets>

// Three forms are all called "Dialog"; see the note in src/ui/CMakeLists.txt.
namespace preset_form {
#include "ui_preset.h"
}

PresetDlg::PresetDlg(QWidget *parent) : QDialog(parent), ui(std::make_unique<preset_form::Ui_Dialog>())
{
    ui->setupUi(this);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

PresetDlg::~PresetDlg() = default;

void PresetDlg::set_screenshot(const QPixmap &picture)
{
    ui->screenshot->setPixmap(picture);
}

QString PresetDlg::get_title() const
{
    return ui->lineEdit->text();
}
