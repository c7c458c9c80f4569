/*
 * Launches the program under test and seeds its database. start_on takes the environment from a
 * running Xvfb and adds only HOME to it.
 */
#include "support/program.h"

#include "models.h"
#include "support/xvfb.h"

QProcessEnvironment headless_env(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    // Both display variables are dropped, so that Qt cannot reach a real desktop.
    env.remove("WAYLAND_DISPLAY");
    env.remove("DISPLAY");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

QString start_on(Xvfb &xvfb, QProcess &program, const QString &home, const QStringList &args)
{
    QProcessEnvironment env = xvfb.program_environment();
    env.insert("HOME", home);
    program.setProcessEnvironment(env);
    program.start(VELMORA_BINARY, args);
    if (!program.waitForStarted())
        return QString();
    // Waits up to 30 s for the main window by its title. It returns the empty id early once the
    // program has exited.
    return xvfb.wait_for_window("Quorvane IP Camera Controller v1.1 beta", 30000, &program);
}

int seed_camera(const QString &db, const QString &name, quint16 visca_port, const QString &player_settings,
                int rtsp_port)
{
    Store store(db);
    Camera cam;
    cam.name = name;
    cam.ip_address = "127.0.0.1";
    cam.visca_port = int(visca_port);
    cam.rtsp_port = rtsp_port;
    const int id = store.add_camera(cam);
    // Player settings are written as a second update after the insert, and only when some are
    // given.
    if (!player_settings.isEmpty()) {
        CameraChanges changes;
        changes.player_settings = player_settings;
        store.update_camera(id, changes);
    }
    return id;
}
