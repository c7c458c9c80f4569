#include "utils/credentials.h"

#include <qt5keychain/keychain.h>

#include <QEventLoop>
#include <QTimer>

#include <memory>
#include <utility>

namespace {

// A healthy Secret Service answers in 20 to 30 ms, and a missing session bus fails in
// well under that. The bound is for a bus that accepts the call and never answers
// (D-Bus itself would wait 25 s): the GUI thread is blocked meanwhile.
constexpr int job_timeout_ms = 4000;

// A job that timed out is still inside the backend, whose callback would find a deleted
// object; it has been handed back to QtKeychain's auto-delete, which frees it when it
// finally finishes.
struct JobDeleter {
    void operator()(QKeychain::Job *job) const
    {
        if (!job->autoDelete())
            delete job;
    }
};

template <class J>
std::unique_ptr<J, JobDeleter> make_job(const QString &service, int camera_id)
{
    std::unique_ptr<J, JobDeleter> job(new J(service));
    job->setAutoDelete(false);
    job->setKey(Credentials::key_of(camera_id));
    return job;
}

}  // namespace

Credentials::Credentials(QString service) : _service(std::move(service)) {}

QString Credentials::key_of(int camera_id)
{
    return QStringLiteral("camera/") + QString::number(camera_id);
}

std::optional<QString> Credentials::read(int camera_id)
{
    if (_available) {
        auto job = make_job<QKeychain::ReadPasswordJob>(_service, camera_id);
        switch (run(*job)) {
        case Outcome::done:
            return job->textData();
        case Outcome::not_found:
            return std::nullopt;
        case Outcome::failed:
            break;
        }
    }
    auto it = _unsaved.constFind(camera_id);
    return it == _unsaved.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

bool Credentials::write(int camera_id, const QString &password)
{
    if (_available) {
        auto job = make_job<QKeychain::WritePasswordJob>(_service, camera_id);
        job->setTextData(password);
        if (run(*job) == Outcome::done)
            return true;
    }
    _unsaved.insert(camera_id, password);
    return false;
}

void Credentials::remove(int camera_id)
{
    _unsaved.remove(camera_id);
    if (_available) {
        auto job = make_job<QKeychain::DeletePasswordJob>(_service, camera_id);
        run(*job);
    }
}

// Runs the job to its end, or until the bound. Any answer but success or "no such
// entry" marks the store unavailable for the rest of the run.
Credentials::Outcome Credentials::run(QKeychain::Job &job)
{
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(job_timeout_ms, &loop, &QEventLoop::quit);
    job.start();
    // Keyboard and mouse wait until the job is done, so no handler runs in the middle
    // of the one that asked for the password.
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    if (!finished) {
        job.setAutoDelete(true);
    } else if (job.error() == QKeychain::NoError) {
        return Outcome::done;
    } else if (job.error() == QKeychain::EntryNotFound) {
        return Outcome::not_found;
    }
    _available = false;
    return Outcome::failed;
}
