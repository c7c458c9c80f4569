#include "forms/about_dlg.h"

#include "ui_about.h"

#include <QIcon>

AboutDlg::AboutDlg()
    : ui(std::make_unique<Ui_About>())
{
    ui->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/img/i15.svg")));
    // Qt gives dialogs a "?" button on Windows; this box has no help to point to.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

AboutDlg::~AboutDlg() = default;
