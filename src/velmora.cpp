// The controller's entry point: open the camera store, then the window. The store comes
// first so that a database that cannot be used stops the program before any window shows.

#include "forms/velmora_dlg.h"
#include "models.h"
#include "res/resources.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {
bool display_available()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("offscreen") || platform.startsWith("minimal"))
        return false;
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}
}  // namespace

int main()
{
    // Qt's own command-line options are deliberately not honoured: the program reads none.
    static int argc = 1;
    static char arg0[] = "velmora";
    static char *argv[] = {arg0, nullptr};

    std::unique_ptr<Store> store;
    try {
        store = std::make_unique<Store>(Store::default_path());
    } catch (const StoreError &e) {
        std::fprintf(stderr, "velmora: %s\n", e.what());
        if (display_available()) {
            QApplication app(argc, argv);
            QMessageBox::critical(nullptr, "Quorvane IP Camera Controller", QString::fromUtf8(e.what()));
        }
        return EXIT_FAILURE;
    }

    QApplication app(argc, argv);
    velmora_init_resources();
    VelmoraDlg window(*store);
    window.show();
    return app.exec();
}
