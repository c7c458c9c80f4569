#pragma once
// The About box: the maker's logo, a few lines on what the program is for, and the maker's
// contact strip, at fixed places in a window that cannot be resized.

#include <QDialog>

#include <memory>

class Ui_About;

class AboutDlg : public QDialog {
    Q_OBJECT
public:
    AboutDlg();
    ~AboutDlg() override;

private:
    // Held through a pointer so that including this header does not pull in the generated
    // form, which only this library's build knows how to make.
    std::unique_ptr<Ui_About> ui;
};
