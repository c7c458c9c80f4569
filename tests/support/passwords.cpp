/*
 * Each helper starts a request on the Store and spins the event loop with QTest::qWaitFor until
 * the answer fills a local optional or the time runs out, returning the optional either way.
 */
#include "support/passwords.h"

#include <QCoreApplication>
#include <QObject>
#include <QTest>

QString test_credential_service()
{
    return QStringLiteral("velmora-test-") + QCoreApplication::applicationName();
}

std::optional<QString> read_password(Store &store, int camera_id, int timeout_ms)
{
    std::optional<QString> answer;
    QObject context;
    store.camera_password(camera_id, &context, [&answer](const QString &password) { answer = password; });
    (void)QTest::qWaitFor([&answer] { return answer.has_value(); }, timeout_ms);
    return answer;
}

std::optional<bool> write_password(Store &store, int camera_id, const QString &password, int timeout_ms)
{
    std::optional<bool> verdict;
    QObject context;
    // Tied to the local context, so the connection ends when the helper returns; other cameras'
    // verdicts are ignored.
    QObject::connect(&store, &Store::password_stored, &context, [&verdict, camera_id](int id, bool saved) {
        if (id == camera_id)
            verdict = saved;
    });
    store.set_camera_password(camera_id, password);
    (void)QTest::qWaitFor([&verdict] { return verdict.has_value(); }, timeout_ms);
    return verdict;
}

bool wait_passwords_idle(Store &store, int timeout_ms)
{
    return QTest::qWaitFor([&store] { return !store.passwords_busy(); }, timeout_ms);
}
