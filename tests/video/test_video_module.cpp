// The check of the video module before the program calls into it: this build's module
// passes; one of another version, one that names none, a file that is no library and a
// missing one are refused with a message that says which. This program is linked to load
// a module of another version (its own velmora_video_module_path, defined below, takes
// the place of the build's), so its player shows what an operator would see.

#include "forms/camera_items.h"
#include "forms/player_dlg.h"
#include "forms/velmora_dlg.h"
#include "support/app_rig.h"
#include "support/rtsp_server.h"
#include "support/stderr_capture.h"
#include "video/stream_source.h"

#include <QFile>
#include <QLabel>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

const char velmora_video_module_path[] = OTHER_VERSION_MODULE;

namespace {
const QString needed = QStringLiteral(VELMORA_VIDEO_MODULE_VERSION);
}

class TestVideoModule : public AppRig {
    Q_OBJECT

private slots:
    void init() { set_up(); }
    void cleanup() { tear_down(); }

    void a_module_is_checked_before_it_is_called_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("why");
        QTest::newRow("this build's") << BUILD_MODULE << "";
        QTest::newRow("another version")
            << OTHER_VERSION_MODULE << "is version 0.9.0 (stream source 1); this program needs " + needed;
        QTest::newRow("no version") << UNVERSIONED_MODULE << "names no version; this program needs " + needed;
        QTest::newRow("not a library") << "text" << "cannot be loaded: ";
        QTest::newRow("missing") << "/nonexistent/velmora-video.so" << "is not installed";
    }
    void a_module_is_checked_before_it_is_called()
    {
        QFETCH(QString, path);
        QFETCH(QString, why);
        QTemporaryDir dir;
        if (path == "text") {
            path = dir.filePath("velmora-video.so");
            QFile text(path);
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write("not a library\n");
        }
        std::string reason;
        const velmora_stream_source_factory make = load_video_module(path.toStdString(), &reason);
        QCOMPARE(make != nullptr, why.isEmpty());
        if (!why.isEmpty())
            QVERIFY2(QString::fromStdString(reason).startsWith("the video module " + path + " " + why),
                     reason.c_str());
    }

    // The player says why there is no picture and does not try again; standard error says
    // it too, once.
    void the_player_says_so()
    {
        Camera camera;
        camera.name = "Nave";
        camera.ip_address = "127.0.0.1";
        camera.visca_port = cam_a->port();
        camera.rtsp_port = free_tcp_port();
        const int id = store->add_camera(camera);
        StderrCapture stderr_capture;
        VelmoraDlg w(*store);
        w.show();
        find_camera_item(w.model(), id)->setCheckState(Qt::Checked);
        VideoPlayer *player = w.player(id);
        const QString said = "No video: the video module " OTHER_VERSION_MODULE " is version 0.9.0 (stream source 1); "
                             "this program needs " + needed;
        QTRY_COMPARE_WITH_TIMEOUT(player->status_line->text(), said, 20000);
        const QByteArray err = stderr_capture.finish();
        QVERIFY2(err.contains("velmora: no video: the video module " OTHER_VERSION_MODULE " is version 0.9.0"),
                 err.constData());
    }
};

QTEST_MAIN(TestVideoModule)
#include "test_video_module.moc"
