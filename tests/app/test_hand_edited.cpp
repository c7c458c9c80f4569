// A database edited by hand, or by a newer version of the program: the window opens on it,
// shows what it can, goes through every camera, and leaves untouched what it did not change.

#include "forms/camera_items.h"
#include "forms/velmora_dlg.h"
#include "models.h"
#include "store/sqlite_probe.h"
#include "support/app_rig.h"

#include <QListView>
#include <QListWidget>
#include <QStandardItemModel>
#include <QtTest>

namespace {
// Every row of every table but `settings` (the window's own record, which a close writes),
// as text, with player_settings blanked (which closing a player writes).
QStringList contents(const SqliteProbe &probe)
{
    QStringList out;
    // Tables are taken in name order and `settings` is skipped, so two snapshots line up row for
    // row and a close, which writes that table, leaves them equal.
    for (const QVariantList &table :
         probe.rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name != 'settings' ORDER BY name")) {
        const QString name = table.value(0).toString();
        // The name is double-quoted so any table, including one added later such as
        // future_layouts, can be read; ordering by rowid keeps each table's rows in a stable
        // order.
        const QByteArray sql = QByteArray("SELECT * FROM \"") + name.toUtf8() + "\" ORDER BY rowid";
        for (const QVariantList &row : probe.rows(sql.constData())) {
            QStringList cells;
            QVariantList values = row;
            // The ninth column of camera is replaced before comparing, so the window may rewrite
            // it without failing the test.
            if (name == "camera")
                values[8] = QStringLiteral("(place)");
            // Each cell becomes its first 64 characters followed by its full length. The
            // 1048576-character name therefore compares as 64 n's then "1048576". A stored text
            // "NULL" reads "NULL4", unlike a real NULL.
            for (const QVariant &cell : values)
                cells << (cell.isNull() ? QStringLiteral("NULL") : cell.toString().left(64) +
                                                                      QString::number(cell.toString().size()));
            out << name + ": " + cells.join('|');
        }
    }
    return out;
}
}  // namespace

class TestHandEdited : public AppRig {
    Q_OBJECT

private slots:
    // set_up gives each case a fresh home, store and fake cameras; tear_down removes them.
    void init() { set_up(); }
    void cleanup() { tear_down(); }

    void window_opens_and_loses_nothing()
    {
        SqliteProbe probe(home->db_path());
        // Every listed column is NULL, so the window has to cope with a row that has nothing but
        // its id.
        probe.exec("INSERT INTO camera (id, name, ip_address, visca_port, rtsp_port, user_name, password,"
                   " speed, player_settings, sub_stream, main_stream)"
                   " VALUES (1, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
        // A megabyte-long name, a fractional port, a blob as the RTSP port and player settings the
        // window did not write.
        probe.exec("INSERT INTO camera (id, name, ip_address, visca_port, rtsp_port, player_settings)"
                   " VALUES (2, printf('%.*c', 1048576, 'n'), '127.0.0.1', 52381.5, x'00ff', '{\"x\": \"a\"}')");
        probe.exec("INSERT INTO camera (id, name, ip_address, visca_port, rtsp_port)"
                   " VALUES (3, 'Text port', '127.0.0.1', 'fifty', -1)");
        // Both ports overflow any int, and the RTSP port overflows 64-bit integers too.
        probe.exec("INSERT INTO camera (id, name, ip_address, visca_port, rtsp_port)"
                   " VALUES (4, 'Huge port', '127.0.0.1', 99999999999, 9.9e99)");
        probe.exec("INSERT INTO camera (id, name, ip_address, visca_port, rtsp_port)"
                   " VALUES (5, x'c3a9c0', x'31', x'3532333831', 554)");
        const QByteArray real_one = "INSERT INTO camera (id, name, ip_address, visca_port)"
                                    " VALUES (6, 'Real one', '127.0.0.1', " + QByteArray::number(cam_a->port()) + ")";
        probe.exec(real_one.constData());
        probe.exec("INSERT INTO preset (id, camera_id, name, number, img, speed)"
                   " VALUES (1, 6, 'Random bytes', 1, randomblob(20000), 5)");
        probe.exec("INSERT INTO preset (id, camera_id, name, number, img, speed)"
                   " VALUES (2, 6, NULL, 'two', 'not a picture', NULL)");
        probe.exec("INSERT INTO preset (id, camera_id, name, number, img, speed)"
                   " VALUES (3, 6, 'Null picture', NULL, NULL, 1e300)");
        // Camera 99 does not exist, so this preset belongs to no row and must not be listed.
        probe.exec("INSERT INTO preset (id, camera_id, name, number, img, speed)"
                   " VALUES (4, 99, 'Orphan', 4, x'00', 1)");
        // What a newer version might add.
        probe.exec("ALTER TABLE camera ADD COLUMN colour TEXT DEFAULT 'red'");
        // Columns and a table the window does not know about must survive untouched.
        probe.exec("ALTER TABLE preset ADD COLUMN tags BLOB");
        probe.exec("CREATE TABLE future_layouts (id INTEGER PRIMARY KEY, layout TEXT)");
        probe.exec("INSERT INTO future_layouts (layout) VALUES ('grid 2x2')");
        const QStringList before = contents(probe);

        {
            // The window lives in its own scope, so it is destroyed, along with anything it writes
            // on the way out, before the contents are compared again.
            VelmoraDlg w(*store);
            w.show();
            // All six rows are listed, none of them dropped for bad values.
            QCOMPARE(w.model()->rowCount(), 6);
            QCOMPARE(w.model()->item(1)->text().size(), 1048576);
            auto *list = w.findChild<QListView *>("listView");
            for (int row = 0; row < w.model()->rowCount(); ++row) {
                list->setCurrentIndex(w.model()->index(row, 0));
                // Checking every row also opens every player, which the later count of six players
                // relies on.
                w.model()->item(row)->setCheckState(Qt::Checked);
                // Events are processed so that the selection and the check take effect before the
                // next row.
                QCoreApplication::processEvents();
            }
            // The real camera is active; its unreadable pictures are listed without icons.
            QCOMPARE(w.active_cam_id().value_or(-1), 6);
            auto *presets = w.findChild<QListWidget *>("lvPresets");
            // Three presets, because the orphan is not among them.
            QCOMPARE(presets->count(), 3);
            QVERIFY(presets->item(0)->icon().isNull());
            QCOMPARE(int(w.players().size()), 6);
            w.close();
        }
        // The snapshot taken after the window is gone must equal the one taken before it opened.
        QCOMPARE(contents(probe), before);
        QCOMPARE(probe.value("SELECT layout FROM future_layouts").toString(), QString("grid 2x2"));
    }
};

QTEST_MAIN(TestHandEdited)
#include "test_hand_edited.moc"
