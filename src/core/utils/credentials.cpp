#include "utils/credentials.h"

#include <qt5keychain/keychain.h>

#include <utility>

namespace {

// A healthy Secret Service answers in 20 to 30 ms, and a missing session bus fails in
// well under that. The bound is for a bus that accepts the call and never answers
// (D-Bus itself would wait 25 s); the requests behind it wait as long.
constexpr int job_timeout_ms = 4000;

}  // namespace

Credentials::Credentials(QString service, QObject *parent)
    : QObject(parent), _service(std::move(service))
{
    _timeout.setSingleShot(true);
    _timeout.setInterval(job_timeout_ms);
    connect(&_timeout, &QTimer::timeout, this, &Credentials::on_timeout);
}

Credentials::~Credentials()
{
    // A running job is still inside the backend, whose callback would find a deleted job;
    // QtKeychain's auto-delete frees it when it finally finishes.
    if (_running) {
        disconnect(_running, nullptr, this, nullptr);
        _running->setAutoDelete(true);
    }
}

QString Credentials::key_of(int camera_id)
{
    return QStringLiteral("camera/") + QString::number(camera_id);
}

void Credentials::read(int camera_id, ReadDone done)
{
    enqueue({Kind::read, camera_id, QString(), std::move(done), {}});
}

void Credentials::write(int camera_id, const QString &password, WriteDone done)
{
    enqueue({Kind::write, camera_id, password, {}, std::move(done)});
}

void Credentials::remove(int camera_id)
{
    enqueue({Kind::remove, camera_id, QString(), {}, {}});
}

void Credentials::enqueue(Request request)
{
    _queue.push_back(std::move(request));
    // Answers always come from the event loop, also those from memory, so a caller never
    // sees its callback run inside its own call.
    if (!_running && !_next_posted) {
        _next_posted = true;
        QMetaObject::invokeMethod(this, &Credentials::next, Qt::QueuedConnection);
    }
}

void Credentials::next()
{
    _next_posted = false;
    while (!_running && !_queue.empty()) {
        if (!_available) {
            const Request request = std::move(_queue.front());
            _queue.pop_front();
            answer_from_memory(request);
            continue;
        }
        const Request &request = _queue.front();
        QKeychain::Job *job = nullptr;
        switch (request.kind) {
        case Kind::read:
            job = new QKeychain::ReadPasswordJob(_service);
            break;
        case Kind::write: {
            auto *write = new QKeychain::WritePasswordJob(_service);
            write->setTextData(request.text);
            job = write;
            break;
        }
        case Kind::remove:
            job = new QKeychain::DeletePasswordJob(_service);
            break;
        }
        job->setAutoDelete(false);
        job->setKey(key_of(request.camera_id));
        connect(job, &QKeychain::Job::finished, this, &Credentials::on_job_finished);
        _running = job;
        _timeout.start();
        job->start();
        return;
    }
    if (!_running && _queue.empty())
        emit idle();
}

void Credentials::on_job_finished()
{
    _timeout.stop();
    QKeychain::Job *job = std::exchange(_running, nullptr);
    Outcome outcome = Outcome::failed;
    QString text;
    if (job->error() == QKeychain::NoError) {
        outcome = Outcome::done;
        if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job))
            text = read->textData();
    } else if (job->error() == QKeychain::EntryNotFound) {
        outcome = Outcome::not_found;
    }
    // Called from the job's own finished signal.
    job->deleteLater();
    finish(outcome, text);
}

void Credentials::on_timeout()
{
    QKeychain::Job *job = std::exchange(_running, nullptr);
    if (!job)
        return;
    disconnect(job, nullptr, this, nullptr);
    job->setAutoDelete(true);
    finish(Outcome::failed, QString());
}

// Any answer but success or "no such entry" marks the store unavailable; the request is
// then answered as the requests after it will be, from memory.
void Credentials::finish(Outcome outcome, const QString &text)
{
    const Request request = std::move(_queue.front());
    _queue.pop_front();
    if (outcome == Outcome::not_found && request.kind == Kind::write)
        outcome = Outcome::failed;
    if (!_queue.empty() && !_next_posted) {
        _next_posted = true;
        QMetaObject::invokeMethod(this, &Credentials::next, Qt::QueuedConnection);
    }

    if (outcome == Outcome::failed) {
        if (_available) {
            _available = false;
            emit unavailable();
        }
        answer_from_memory(request);
    } else if (request.kind == Kind::read) {
        if (request.read_done)
            request.read_done(outcome == Outcome::done ? std::optional<QString>(text) : std::nullopt);
    } else if (request.kind == Kind::write) {
        if (request.write_done)
            request.write_done(outcome == Outcome::done);
    }
    if (!_running && _queue.empty() && !_next_posted)
        emit idle();
}

void Credentials::answer_from_memory(const Request &request)
{
    switch (request.kind) {
    case Kind::read: {
        auto it = _unsaved.constFind(request.camera_id);
        if (request.read_done)
            request.read_done(it == _unsaved.constEnd() ? std::nullopt : std::optional<QString>(*it));
        break;
    }
    case Kind::write:
        _unsaved.insert(request.camera_id, request.text);
        if (request.write_done)
            request.write_done(false);
        break;
    case Kind::remove:
        _unsaved.remove(request.camera_id);
        break;
    }
}
