#include "forms/preset_dlg.h"

#include <QtWidgets>

// Several forms share the class name Ui_Dialog; their inline setupUi would collide at link
// time, so each form's generated code stays private to its own file.
namespace {
#include "ui_preset.h"
}  // namespace

struct PresetDlg::Form : Ui::Dialog {};

PresetDlg::PresetDlg(QWidget *parent) : QDialog(parent), ui(std::make_unique<Form>())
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
