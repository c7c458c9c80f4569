// The real program: started as a user starts it, with HOME in a temporary folder and,
// where it shows a window, on a private Xvfb display.

#include "models.h"
#include "support/fake_camera.h"
#include "support/passwords.h"
#include "support/xvfb.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
QByteArray file_hash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// The program without a display, as on a machine with no desktop.
QProcessEnvironment headless_env(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.remove("WAYLAND_DISPLAY");
    env.remove("DISPLAY");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}
}  // namespace

class TestProgram : public QObject {
    Q_OBJECT

private slots:
    void refuses_a_file_that_is_not_a_database_and_leaves_it_alone_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("text") << QByteArray("these are my notes, not a database\n");
        QByteArray noise(4096, '\0');
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919 + 13) % 251);
        QTest::newRow("noise") << noise;
    }

    void refuses_a_file_that_is_not_a_database_and_leaves_it_alone()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir home;
        QDir(home.path()).mkpath("Documents");
        const QString db = home.path() + "/Documents/velmora.db";
        QFile file(db);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        const QByteArray before = file_hash(db);

        QProcess program;
        program.setProcessEnvironment(headless_env(home.path()));
        program.start(VELMORA_BINARY, QStringList());
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        QVERIFY2(err.contains(db), qPrintable(err));
        QCOMPARE(err.trimmed().count('\n'), 0);  // one line
        QCOMPARE(file_hash(db), before);
        QCOMPARE(QDir(home.path() + "/Documents").entryList(QDir::Files), QStringList{"velmora.db"});
    }

    // A first start on a fresh account: Documents is made, the store created, the window
    // shown; once it has the focus the first camera is reset and the keys drive it.
    void starts_shows_the_window_and_drives_the_first_camera()
    {
        Xvfb xvfb;
        QVERIFY2(xvfb.running(), "Xvfb did not start");
        QTemporaryDir home;
        FakeCamera camera;

        // Seed the store the way a previous run would have left it.
        QDir(home.path()).mkpath("Documents");
        {
            Store store(home.path() + "/Documents/velmora.db", test_credential_service());
            Camera cam;
            cam.name = "Lectern";
            cam.ip_address = "127.0.0.1";
            cam.visca_port = QString::number(camera.port());
            cam.rtsp_port = QString("554");
            store.add_camera(cam);
        }

        QProcess program;
        QProcessEnvironment env = xvfb.program_environment();
        env.insert("HOME", home.path());
        program.setProcessEnvironment(env);
        program.start(VELMORA_BINARY, QStringList());
        QVERIFY(program.waitForStarted());
        const QString window = xvfb.wait_for_window("Quorvane IP Camera Controller v1.1 beta", 30000, &program);
        if (window.isEmpty())
            QFAIL(Xvfb::report(program).constData());

        // No window manager here: give the window the keyboard focus directly.
        xvfb.run("xdotool", {"windowfocus", "--sync", window});
        QVERIFY(camera.wait_for(2, 15000));
        QCOMPARE(camera.payloads().last(), QByteArray::fromHex("020000010000000101"));
        camera.clear();
        xvfb.run("xdotool", {"key", "Left"});
        QVERIFY(camera.wait_for(2, 15000));
        QCOMPARE(camera.payloads().mid(0, 2),
                 (QList<QByteArray>{QByteArray::fromHex("8101060110100103ff"),
                                    QByteArray::fromHex("8101060110100303ff")}));

        const QString shot = QDir::currentPath() + "/main_window.png";
        xvfb.run("import", {"-window", "root", shot});
        QVERIFY(QFile::exists(shot));

        program.terminate();
        program.waitForFinished(5000);
    }

    void creates_documents_and_the_store_on_a_fresh_account()
    {
        QTemporaryDir home;
        QProcess program;
        program.setProcessEnvironment(headless_env(home.path()));
        program.start(VELMORA_BINARY, QStringList());
        QVERIFY(program.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.path() + "/Documents/velmora.db"), 10000);
        QCOMPARE(QFile::permissions(home.path() + "/Documents") & QFileDevice::ReadOther,
                 QFileDevice::Permissions());
        program.kill();
        program.waitForFinished(5000);
    }
};

QTEST_GUILESS_MAIN(TestProgram)
#include "test_program.moc"
