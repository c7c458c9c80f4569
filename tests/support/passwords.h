#pragma once
// Camera passwords in tests. The store answers password requests from the event loop; these
// helpers wait for the answer (QTest::qWaitFor, no fixed sleep) so a test reads like a
// sequence of steps. Each test program keeps its entries under a credential-store service
// of its own, so programs run side by side (ctest -j2) never share entries.

#include "models.h"

#include <QString>

#include <optional>

// "velmora-test-<program name>".
QString test_credential_service();

// The store's answer for the camera, or none when it did not come within the time.
std::optional<QString> read_password(Store &store, int camera_id, int timeout_ms = 10000);

// Sets the password and waits for the store's verdict: true when the credential store took
// it, false when it is kept in memory only; none when no verdict came within the time.
std::optional<bool> write_password(Store &store, int camera_id, const QString &password,
                                   int timeout_ms = 10000);

// Waits until every password request of the store has been answered.
bool wait_passwords_idle(Store &store, int timeout_ms = 10000);
