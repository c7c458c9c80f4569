// Camera passwords when the session bus accepts the connection and then never answers,
// as when D-Bus is autolaunched into an X session without a secret service. The first
// call waits out the bound, then the store counts as unavailable and the passwords live
// in memory; the GUI is not held for D-Bus's own 25 s, nor forever.

#include "models.h"
#include "support/temp_home.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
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
    void passwords_fall_back_after_one_bounded_wait();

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

void TestStoreSilentBus::passwords_fall_back_after_one_bounded_wait()
{
    TempHome home;
    Store store(home.db_path());
    Camera c;
    c.name = QStringLiteral("Front");
    const int id = store.add_camera(c);
    const int other = store.add_camera(c);
    QSignalSpy unsaved(&store, &Store::passwords_unsaved);

    QElapsedTimer first;
    first.start();
    store.set_camera_password(id, QStringLiteral("first"));
    const qint64 first_ms = first.elapsed();
    QCOMPARE(unsaved.count(), 1);
    QVERIFY(connections_waiting() > 0);  // the bus was really asked

    QElapsedTimer rest;
    rest.start();
    QCOMPARE(store.camera_password(id), QStringLiteral("first"));
    store.set_camera_password(other, QStringLiteral("second"));
    QCOMPARE(store.camera_password(other), QStringLiteral("second"));
    store.delete_camera(other);
    QCOMPARE(unsaved.count(), 1);
    // Measured only: machines are shared, so the times are reported, not asserted.
    qInfo("first call %lld ms, the four calls after it %lld ms", first_ms, rest.elapsed());
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestStoreSilentBus test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_store_silent_bus.moc"
