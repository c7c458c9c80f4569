#pragma once
// Asks for a new preset's title beside the picture it will carry.

#include <QDialog>
#include <QPixmap>
#include <QString>

#include <memory>

namespace preset_form {
class Ui_Dialog;
}

class PresetDlg : public QDialog {
    Q_OBJECT
public:
    explicit PresetDlg(QWidget *parent = nullptr);
    ~PresetDlg() override;

    // Shown as it is: the caller has already scaled it to fit.
    void set_screenshot(const QPixmap &picture);
    QString get_title() const;

private:
    std::unique_ptr<preset_form::Ui_Dialog> ui;
};
