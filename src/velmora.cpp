// The controller's entry point: read the command line, open the camera store, make sure no
// other controller runs on the same database, then the window. The store comes first so
// that a database that cannot be used stops the program before any window shows.

#include "forms/store_guard.h"
#include "forms/velmora_dlg.h"
#include "models.h"
#include "res/resources.h"
#include "process/quit_signals.h"
#include "process/single_instance.h"
#include "warm_up.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {
constexpr int usage_error = 2;
// How long the end of the run waits for passwords still on their way to the credential
// store (one request's own bound and a little more).
constexpr int password_exit_wait_ms = 5000;

// "3 (Nave)", or the number alone when the store cannot tell the name.
QString camera_label(Store &store, int camera_id)
{
    QString label = QString::number(camera_id);
    try {
        if (const std::optional<Camera> camera = store.camera_by_id(camera_id))
            label += QStringLiteral(" (") + camera->name + QLatin1Char(')');
    } catch (const StoreError &) {
    }
    return label;
}

bool display_available()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("offscreen") || platform.startsWith("minimal"))
        return false;
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

struct Options {
    QString database;
};

// The options, or the exit status when the command line was all there was to do (--help,
// --version) or could not be read.
std::optional<Options> read_command_line(int argc, char *argv[], int &exit_status)
{
    // The parser needs an application object for the program's name; the window's own comes
    // later, when it is known that there is a window to show.
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Quorvane IP Camera Controller: aims pan-tilt-zoom IP cameras over VISCA "
                       "over IP and shows their live RTSP video."));
    // Not addHelpOption(): its --help-all lists Qt's own options, which are not honoured.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption database(
        QStringLiteral("database"),
        QStringLiteral("Use the database file <path> instead of ~/Documents/velmora.db."),
        QStringLiteral("path"));
    parser.addOption(database);

    if (!parser.parse(app.arguments()) || !parser.positionalArguments().isEmpty()) {
        const QString error = parser.errorText().isEmpty()
                                  ? QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first())
                                  : parser.errorText();
        std::fprintf(stderr, "velmora: %s\nTry 'velmora --help'.\n", qPrintable(error));
        exit_status = usage_error;
        return std::nullopt;
    }
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        exit_status = EXIT_SUCCESS;
        return std::nullopt;
    }
    if (parser.isSet(version)) {
        std::printf("velmora %s\n", VELMORA_VERSION);
        exit_status = EXIT_SUCCESS;
        return std::nullopt;
    }
    if (parser.isSet(database) && parser.value(database).isEmpty()) {
        std::fprintf(stderr, "velmora: --database needs a file path\n");
        exit_status = usage_error;
        return std::nullopt;
    }
    return Options{parser.isSet(database) ? parser.value(database) : QString()};
}
}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("velmora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    int exit_status = EXIT_SUCCESS;
    const std::optional<Options> options = read_command_line(argc, argv, exit_status);
    if (!options)
        return exit_status;
    // From here on a window is coming: its fonts are read while the store opens.
    const WarmUp fonts(WarmUp::Work::fonts);

    // Every window is drawn by Qt's raster engine. Qt's X11 platform would load the OpenGL
    // driver all the same, at start: on a machine without a graphics card that is Mesa's
    // software renderer with LLVM, about 50 MB resident for nothing (bench_latency). An
    // operator's own setting wins.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");

    // Qt's own command-line options are not honoured: the window gets the program's name only.
    static int qt_argc = 1;
    static char arg0[] = "velmora";
    static char *qt_argv[] = {arg0, nullptr};

    std::unique_ptr<Store> store;
    try {
        store = std::make_unique<Store>(options->database.isEmpty() ? Store::default_path() : options->database);
    } catch (const StoreError &e) {
        std::fprintf(stderr, "velmora: %s\n", e.what());
        if (display_available()) {
            QApplication app(qt_argc, qt_argv);
            QMessageBox::critical(nullptr, "Quorvane IP Camera Controller", QString::fromUtf8(e.what()));
        }
        return EXIT_FAILURE;
    }

    QApplication app(qt_argc, qt_argv);
    const WarmUp application(WarmUp::Work::application);
    SingleInstance instance(store->path());
    switch (instance.claim()) {
    case SingleInstance::Outcome::handed_over:
        std::printf("velmora is already running on %s: its window was brought to the front.\n",
                    qPrintable(store->path()));
        return EXIT_SUCCESS;
    case SingleInstance::Outcome::no_answer:
    case SingleInstance::Outcome::no_lock:
        std::fprintf(stderr, "velmora: not started: %s.\n", qPrintable(instance.problem()));
        return EXIT_FAILURE;
    case SingleInstance::Outcome::first:
        if (!instance.problem().isEmpty())
            std::fprintf(stderr, "velmora: a second start cannot bring this window to the front: %s.\n",
                         qPrintable(instance.problem()));
        break;
    }

    velmora_init_resources();
    VelmoraDlg window(*store);
    QObject::connect(&instance, &SingleInstance::activation_requested, &window, [&window] {
        window.showNormal();
        window.raise();
        window.activateWindow();
    });
    // Ended from outside (Ctrl+C, a logout, kill): the same close as File > Exit, which
    // keeps the window state and every player's place; then every event loop ends, a
    // modal dialog's too. A second signal ends the process at once.
    QuitSignals quit_signals;
    QObject::connect(&quit_signals, &QuitSignals::quit_requested, &window, [&window] {
        // A window already closed (File > Exit, its close still writing) is not closed twice.
        if (window.isVisible())
            window.close();
        QCoreApplication::quit();
    });
    window.show();
    int status = app.exec();

    // A password typed just before the end may still be on its way to the credential store.
    // A signal meanwhile stops the wait; what is left unsaved is still named.
    QObject::disconnect(&quit_signals, nullptr, &window, nullptr);
    QObject::connect(&quit_signals, &QuitSignals::quit_requested, &app, &QCoreApplication::quit);
    const QVector<int> unsaved = store->finish_passwords(password_exit_wait_ms);
    for (const int id : unsaved)
        std::fprintf(stderr, "velmora: the password of camera %s could not be saved in the credential store.\n",
                     qPrintable(camera_label(*store, id)));
    if (status == EXIT_SUCCESS && (QuietStoreErrors::count() > 0 || !unsaved.isEmpty()))
        status = EXIT_FAILURE;
    return status;
}
