#include "store/credentials.h"

#include <qt5keychain/keychain.h>

#include <QEventLoop>
#include <QSet>

#include <utility>

// A healthy Secret Service answers in 20 to 30 ms, and a missing session bus fails in well
// under that. The bound is for a bus that accepts the call and answers late or never (D-Bus
// itself would wait 25 s). QtKeychain runs its jobs one at a time, so a request made after
// one that was given up on starts only once the backend is done with that one: a keyring
// that answers late delays it, one that never answers fails it by its own bound.

Credentials::Credentials(QString service, QObject *parent)
    : QObject(parent), _service(std::move(service))
{
    _timeout.setSingleShot(true);
    _timeout.setInterval(request_timeout_ms);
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

void Credentials::read(const QString &key, ReadDone done)
{
    enqueue({Kind::read, key, QString(), std::move(done), {}, {}, {}});
}

void Credentials::write(const QString &key, const QString &secret, WriteDone done)
{
    const quint64 number = ++_writes;
    // A read queued behind this write answers from memory while an older failed write of
    // the key is still unsaved, so memory must hold the newest text.
    if (_unsaved.contains(key))
        _unsaved.insert(key, {secret, number});
    enqueue({Kind::write, key, secret, {}, std::move(done), {}, {}, number});
}

void Credentials::remove(const QString &key, RemoveDone done)
{
    enqueue({Kind::remove, key, QString(), {}, {}, std::move(done), {}});
}

void Credentials::in_turn(std::function<void()> done)
{
    enqueue({Kind::turn, QString(), QString(), {}, {}, {}, std::move(done)});
}

std::optional<QString> Credentials::unsaved(const QString &key) const
{
    const auto it = _unsaved.constFind(key);
    return it == _unsaved.constEnd() ? std::nullopt : std::optional<QString>(it->text);
}

void Credentials::enqueue(Request request)
{
    _queue.push_back(std::move(request));
    // Answers always come from the event loop, also those from memory, so a caller never
    // sees its callback run inside its own call.
    if (!_running)
        post_next();
}

void Credentials::post_next()
{
    if (_next_posted)
        return;
    _next_posted = true;
    QMetaObject::invokeMethod(this, &Credentials::next, Qt::QueuedConnection);
}

void Credentials::next()
{
    _next_posted = false;
    while (!_running && !_queue.empty()) {
        const Request &request = _queue.front();
        if (request.kind == Kind::turn) {
            const Request answered = std::move(_queue.front());
            _queue.pop_front();
            if (answered.turn_done)
                answered.turn_done();
            continue;
        }
        if (request.kind == Kind::read && _unsaved.contains(request.key)) {
            // What this run wrote and could not save is newer than the stored entry.
            const Request answered = std::move(_queue.front());
            _queue.pop_front();
            if (answered.read_done)
                answered.read_done({Found::yes, _unsaved.value(answered.key).text});
            continue;
        }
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
            _unsaved.remove(request.key);
            job = new QKeychain::DeletePasswordJob(_service);
            break;
        case Kind::turn:
            break;
        }
        job->setAutoDelete(false);
        job->setKey(request.key);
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
    finish_request(outcome, text);
}

void Credentials::on_timeout()
{
    QKeychain::Job *job = std::exchange(_running, nullptr);
    if (!job)
        return;
    disconnect(job, nullptr, this, nullptr);
    job->setAutoDelete(true);
    finish_request(Outcome::failed, QString());
}

void Credentials::finish_request(Outcome outcome, const QString &text)
{
    const Request request = std::move(_queue.front());
    _queue.pop_front();
    if (outcome == Outcome::not_found && request.kind == Kind::write)
        outcome = Outcome::failed;
    if (!_queue.empty())
        post_next();

    const bool failed = outcome == Outcome::failed;
    if (failed && !_failing)
        emit failing();
    _failing = failed;

    switch (request.kind) {
    case Kind::read:
        if (request.read_done)
            request.read_done({failed ? Found::unknown : outcome == Outcome::done ? Found::yes : Found::no, text});
        break;
    case Kind::write: {
        const auto kept = _unsaved.constFind(request.key);
        const bool newer_kept = kept != _unsaved.constEnd() && kept->write > request.write;
        if (failed && !newer_kept)
            _unsaved.insert(request.key, {request.text, request.write});
        else if (!failed && !newer_kept)
            _unsaved.remove(request.key);
        if (request.write_done)
            request.write_done(!failed);
        break;
    }
    case Kind::remove:
        if (request.remove_done)
            request.remove_done(!failed);
        break;
    case Kind::turn:
        break;
    }
    if (!_running && _queue.empty() && !_next_posted)
        emit idle();
}

QStringList Credentials::finish(int timeout_ms)
{
    auto waiting_writes = [this] {
        QSet<QString> keys;
        for (const Request &request : _queue)
            if (request.kind == Kind::write)
                keys.insert(request.key);
        return keys;
    };
    const QSet<QString> queued = waiting_writes();
    const QHash<QString, Unsaved> unsaved = _unsaved;
    for (auto it = unsaved.cbegin(); it != unsaved.cend(); ++it)
        if (!queued.contains(it.key()))
            write(it.key(), it->text);

    if (busy()) {
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(this, &Credentials::idle, &loop, &QEventLoop::quit);
        deadline.start(timeout_ms);
        loop.exec();
    }
    QSet<QString> left = waiting_writes();
    for (auto it = _unsaved.cbegin(); it != _unsaved.cend(); ++it)
        left.insert(it.key());
    QStringList keys = left.values();
    keys.sort();
    return keys;
}
