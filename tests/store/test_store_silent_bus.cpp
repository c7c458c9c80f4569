// Camera passwords when the session bus accepts the connection and then never answers,
// as when D-Bus is autolaunched into an X session without a secret service. The calls
// return at once; each answer comes when its request's bound has run out, and a password
// that could not be stored lives in memory for the run. Nothing waits for D-Bus's own 25 s.

#include "models.h"
#include "support/passwords.h"
#include "support/temp_home.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

class TestStoreSilentBus : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void every_request_is_bounded_and_passwords_live_in_memory();

private:
    int connections_waiting();

    QTemporaryDir _dir;
    int _bus = -1;
    QVector<int> _held;
};

// A listening socket that never accepts: the kernel completes the connection and takes
// the client's first bytes, and no answer ever comes.
void TestStoreSilentBus::initTestCase()
{
    QVERIFY(_dir.isValid());
    const QByteArray path = QFile::encodeName(_dir.filePath("bus"));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    QVERIFY(size_t(path.size()) < sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    _bus = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    QVERIFY(_bus >= 0);
    QCOMPARE(::bind(_bus, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    QCOMPARE(::listen(_bus, 8), 0);
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path);
}

void TestStoreSilentBus::cleanupTestCase()
{
    for (int fd : _held)
        ::close(fd);
    if (_bus >= 0)
        ::close(_bus);
}

int TestStoreSilentBus::connections_waiting()
{
    int fd;
    while ((fd = ::accept(_bus, nullptr, nullptr)) >= 0)
        _held.append(fd);
    return _held.size();
}

void TestStoreSilentBus::every_request_is_bounded_and_passwords_live_in_memory()
{
    TempHome home;
    Store store(home.db_path(), test_credential_service());
    Camera c;
    c.name = QStringLiteral("Front");
    const int id = store.add_camera(c);
    const int other = store.add_camera(c);
    QSignalSpy unsaved(&store, &Store::passwords_unsaved);
    QSignalSpy stored(&store, &Store::password_stored);
    bool timer_fired = false;
    QTimer::singleShot(0, this, [&] { timer_fired = true; });

    // The calls return at once (the bound is far from the 4 s a waiting call would take)
    // and run no event loop: the timer that was due before them has not fired.
    QElapsedTimer call;
    call.start();
    store.set_camera_password(id, QStringLiteral("first"));
    QStringList answers;
    QObject context;
    store.camera_password(id, &context, [&](const QString &pw) { answers << pw; });
    const qint64 call_ms = call.elapsed();
    QVERIFY2(call_ms < 500, qPrintable(QString::number(call_ms)));
    QVERIFY(!timer_fired);

    // The verdict comes once the bus has been given up on: by the 4 s bound, plus margin
    // for a busy machine; never D-Bus's own 25 s.
    QElapsedTimer verdict;
    verdict.start();
    QVERIFY(stored.wait(4000 + 4000));
    const qint64 verdict_ms = verdict.elapsed();
    QCOMPARE(stored.at(0), (QVariantList{id, false}));
    QCOMPARE(unsaved.count(), 1);
    QVERIFY(connections_waiting() > 0);  // the bus was really asked
    QTRY_COMPARE(answers, QStringList{"first"});

    // Each request after it asks again and is given up on by its own bound; what this run
    // could not store is answered from memory, and the operator is told once while the
    // credential store keeps failing.
    QCOMPARE(read_password(store, id), std::optional<QString>("first"));
    QCOMPARE(write_password(store, other, QStringLiteral("second")), std::optional<bool>(false));
    QCOMPARE(read_password(store, other), std::optional<QString>("second"));
    store.delete_camera(other);
    QVERIFY(wait_passwords_idle(store));
    QCOMPARE(unsaved.count(), 1);
    qInfo("calls %lld ms, verdict after %lld ms", call_ms, verdict_ms);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestStoreSilentBus test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_store_silent_bus.moc"
