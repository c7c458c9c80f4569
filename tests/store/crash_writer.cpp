// A stream of store changes for the crash test: each change is printed on its own line
// once its commit has returned, and the test kills this program at a random moment.
//   crash_writer DB RUN
// Lines: "add ID NAME", "name ID NAME", "geom ID RECORD", "preset ID CAMERA", "delete ID".

#include "models.h"
#include "support/mat_frame.h"
#include "video/frame_codec.h"

#include <QCoreApplication>

#include <opencv2/core.hpp>

#include <cstdio>
#include <vector>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QString run = QString::fromLocal8Bit(argv[2]);
    Store store(QString::fromLocal8Bit(argv[1]));
    cv::RNG rng(run.toInt() + 1);
    std::vector<int> mine;

    for (int i = 0;; ++i) {
        Camera camera;
        camera.name = QStringLiteral("cam-%1-%2").arg(run).arg(i);
        camera.ip_address = QStringLiteral("127.0.0.1");
        camera.visca_port = 52381;
        const int id = store.add_camera(camera);
        mine.push_back(id);
        std::printf("add %d %s\n", id, qPrintable(camera.name));
        std::fflush(stdout);

        CameraChanges rename;
        rename.name = QStringLiteral("renamed-%1-%2").arg(run).arg(i);
        store.update_camera(id, rename);
        std::printf("name %d %s\n", id, qPrintable(*rename.name));
        std::fflush(stdout);

        CameraChanges place;
        place.player_settings = QStringLiteral(R"({"x": %1, "y": 20, "w": 640, "h": 480})").arg(i);
        store.update_camera(id, place);
        std::printf("geom %d %s\n", id, qPrintable(*place.player_settings));
        std::fflush(stdout);

        // A picture of a few hundred kilobytes, so that some kills land inside its write.
        cv::Mat frame(240, 320, CV_8UC3);
        rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
        Preset preset;
        preset.camera_id = id;
        preset.name = QStringLiteral("preset-%1").arg(i);
        preset.number = 1;
        preset.img = encode_frame(frame_of(frame));
        const int preset_id = store.add_preset(preset);
        std::printf("preset %d %d\n", preset_id, id);
        std::fflush(stdout);

        if (i % 3 == 2) {
            const int gone = mine[mine.size() - 2];
            store.delete_camera(gone);
            std::printf("delete %d\n", gone);
            std::fflush(stdout);
        }
    }
}
