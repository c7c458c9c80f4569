// Killed at any moment, the store stays whole and keeps every change whose commit returned:
// a writer program makes a stream of changes and is killed with SIGKILL fifty times.

#include "models.h"
#include "store/sqlite_probe.h"
#include "support/temp_home.h"
#include "video/frame_codec.h"

#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QtTest>

class TestStoreCrash : public QObject {
    Q_OBJECT

private slots:
    void killed_writer_loses_nothing_it_committed()
    {
        TempHome home;
        const QString db = home.db_path();
        { Store first(db); }  // the schema, as the program's first start makes it

        // What the printed lines say is stored, and what the one change in flight at the
        // kill may have stored too (its commit returned, its line was never printed).
        QMap<int, QString> names, places, next_names, next_places;
        QSet<int> deleted, maybe_deleted;
        QMap<int, int> presets;  // preset id -> camera id
        QRandomGenerator random(20261217);
        int changes = 0;
        for (int run = 0; run < 50; ++run) {
            QProcess writer;
            writer.start(CRASH_WRITER, {db, QString::number(run)});
            QVERIFY(writer.waitForStarted());
            // From its first commit on, at a random moment of the stream.
            QVERIFY(writer.waitForReadyRead(10000));
            QTest::qWait(int(random.bounded(0, 300)));
            writer.kill();
            QVERIFY(writer.waitForFinished(5000));

            QList<int> mine;
            QByteArray last;
            for (const QByteArray &line : writer.readAllStandardOutput().split('\n')) {
                const QList<QByteArray> f = line.split(' ');
                if (f.size() < 3 && f.value(0) != "delete")
                    continue;  // the cut-off tail
                ++changes;
                last = f[0];
                const int id = f[1].toInt();
                const QString rest = QString::fromUtf8(line.mid(f[0].size() + f[1].size() + 2));
                if (f[0] == "add") {
                    mine << id;
                    names[id] = rest;
                    next_names[id] = QString(rest).replace("cam-", "renamed-");
                } else if (f[0] == "name") {
                    names[id] = rest;
                } else if (f[0] == "geom") {
                    places[id] = rest;
                } else if (f[0] == "preset") {
                    presets[id] = rest.toInt();
                } else if (f[0] == "delete") {
                    deleted.insert(id);
                }
            }
            // The writer's order: add, name, geom, preset, and a delete of the camera before
            // the newest after every third preset.
            if (!mine.isEmpty()) {
                const int newest = mine.last();
                if (last == "name")
                    next_places[newest] = QString(R"({"x": %1, "y": 20, "w": 640, "h": 480})").arg(mine.size() - 1);
                if (last == "preset" && mine.size() >= 2)
                    maybe_deleted.insert(mine[mine.size() - 2]);
            }

            SqliteProbe probe(db);
            QCOMPARE(probe.rows("PRAGMA integrity_check").value(0).value(0).toString(), QString("ok"));
        }
        QVERIFY2(changes > 100, qPrintable(QString::number(changes)));

        Store store(db);
        for (auto it = names.cbegin(); it != names.cend(); ++it) {
            const int id = it.key();
            const auto camera = store.camera_by_id(id);
            if (deleted.contains(id)) {
                QVERIFY2(!camera, qPrintable(QString("camera %1 came back").arg(id)));
                continue;
            }
            if (!camera && maybe_deleted.contains(id))
                continue;
            QVERIFY2(camera, qPrintable(QString("camera %1 is lost").arg(id)));
            QVERIFY2(camera->name == it.value() || camera->name == next_names.value(id),
                     qPrintable(camera->name + " for " + it.value()));
            if (places.contains(id))
                QCOMPARE(camera->player_settings, places[id]);
            else
                QVERIFY(camera->player_settings.isEmpty() || camera->player_settings == next_places.value(id));
        }
        Frame picture;
        for (auto it = presets.cbegin(); it != presets.cend(); ++it) {
            if (deleted.contains(it.value()) || maybe_deleted.contains(it.value()))
                continue;
            const auto preset = store.preset_by_id(it.value(), it.key());
            QVERIFY2(preset, qPrintable(QString("preset %1 is lost").arg(it.key())));
            QVERIFY(decode_frame(preset->img, picture));
        }
    }
};

QTEST_GUILESS_MAIN(TestStoreCrash)
#include "test_store_crash.moc"
