// Fills a fresh database with cameras for the demo: one line per camera on standard input,
// "NAME ADDRESS VISCA_PORT RTSP_PORT USER PASSWORD" (separated by blanks; the name has none),
// with their players open beside the main window.
// The passwords go to the credential store as the program itself stores them, so this runs
// inside the same secret service session as the controller that follows.
//   velmora-demo-seed DATABASE < cameras

#include "models.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmora-demo-seed DATABASE < cameras\n");
        return 2;
    }
    try {
        Store store(QString::fromLocal8Bit(argv[1]));
        QTextStream in(stdin);
        int saved = 0, asked = 0;
        QStringList ids;
        QObject::connect(&store, &Store::password_stored, &app, [&](int, bool ok) { saved += ok; });
        for (QString line = in.readLine(); !line.isNull(); line = in.readLine()) {
            const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (f.size() != 6)
                continue;
            Camera camera;
            camera.name = f[0];
            camera.ip_address = f[1];
            camera.visca_port = f[2].toInt();
            camera.rtsp_port = f[3].toInt();
            camera.user_name = f[4];
            const int id = store.add_camera(camera);
            store.set_camera_password(id, f[5]);
            // Each camera's player open beside the main window, tiled two to a row.
            CameraChanges place;
            place.player_settings = QStringLiteral(R"({"x": %1, "y": %2, "w": 560, "h": 315})")
                                        .arg(250 + (asked % 2) * 580)
                                        .arg(10 + (asked / 2) * 360);
            store.update_camera(id, place);
            ids << QString::number(id);
            ++asked;
        }
        store.save_app_settings(QStringLiteral(R"({"x": 10, "y": 10, "w": 212, "h": 750, "active_players": [%1]})")
                                    .arg(ids.join(QStringLiteral(", "))));
        if (store.passwords_busy()) {
            QObject::connect(&store, &Store::passwords_idle, &app, &QCoreApplication::quit);
            QTimer::singleShot(10000, &app, &QCoreApplication::quit);
            app.exec();
        }
        if (saved != asked) {
            std::fprintf(stderr, "velmora-demo-seed: %d of %d passwords could not be stored\n", asked - saved, asked);
            return 1;
        }
    } catch (const StoreError &e) {
        std::fprintf(stderr, "velmora-demo-seed: %s\n", e.what());
        return 1;
    }
    return 0;
}
