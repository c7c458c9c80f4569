#pragma once
// A VISCA over IP camera for tests: a UDP socket bound to a loopback address and a free
// port that records every datagram it receives and, when told to, answers like a camera:
// bare replies or replies wrapped in the VISCA over IP reply header, acknowledgements and
// completions of commands, an error for the inquiry, answers to state inquiries, or silence
// (the default). Its receive loop runs on its own thread, so the arrival times it records
// are the wire's, whatever the test's thread is doing.
//
// State inquiries framed as VISCA over IP inquiries (payload type 01 10), which the
// controller sends by itself (health, position), are kept in a record of their own:
// received(), payloads(), count() and wait_for() are about everything else, what the
// operator's actions send; inquiries() and wait_for_inquiries() about them; everything()
// about both, in the order they came.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

class FakeCamera {
public:
    struct Datagram {
        QByteArray bytes;
        std::chrono::steady_clock::time_point arrived;
        QString sender_ip;
        quint16 sender_port = 0;

        // A framed command: 01 00, the payload length, the sequence number, the payload.
        bool is_command() const;
        // A framed inquiry: the same with 01 10.
        bool is_inquiry() const;
        // The sequence number of a framed command or inquiry (0 for anything else).
        quint32 sequence_number() const;
        // The VISCA message of a framed command or inquiry; anything else is returned whole.
        QByteArray payload() const;
    };

    // Any loopback address works on Linux (127.0.0.2 stands in for "another host").
    explicit FakeCamera(const QString &address = QStringLiteral("127.0.0.1"));
    ~FakeCamera();
    FakeCamera(const FakeCamera &) = delete;
    FakeCamera &operator=(const FakeCamera &) = delete;

    QString address() const { return _address; }
    // 0 when the socket could not be bound.
    quint16 port() const { return _port; }

    // What the camera sends back, datagram by datagram, when the bare preset speed inquiry
    // 81 09 01 00 FF arrives. Nothing by default; an empty list restores that.
    void set_inquiry_reply(const QList<QByteArray> &datagrams);
    void set_inquiry_reply(const QByteArray &datagram);
    // Answer every framed command with an acknowledgement 90 41 FF and a completion
    // 90 51 FF, as a real camera does.
    void set_acknowledge_commands(bool on);
    // Send every answer inside the reply header 01 11, length, sequence number (that of the
    // command answered; 0 for the bare inquiry), as cameras that speak VISCA over IP do.
    void set_wrap_replies(bool on);
    // The answer to each framed inquiry, by its VISCA message (81 09 04 00 FF -> 90 50 02 FF);
    // an inquiry not listed gets no answer. Empty by default.
    void set_answers(const QMap<QByteArray, QByteArray> &answers);
    // Answers: power on, a model of vendor 0020, pan-tilt position 0/0, zoom 0: a camera
    // that is there.
    static QMap<QByteArray, QByteArray> plain_answers();
    // Answer this long after the datagram arrived; datagrams keep being recorded meanwhile.
    void set_reply_delay(std::chrono::milliseconds delay);
    // The VISCA over IP reply header around a VISCA reply.
    static QByteArray wrap(const QByteArray &reply, quint32 sequence_number);
    // Runs on the camera's thread for each datagram, after it is recorded and before the
    // camera answers it. Setting another hook (or none) waits for a running one to return,
    // so what the old hook touched may go away afterwards.
    void set_on_datagram(std::function<void(const Datagram &)> hook);

    // Sends from this camera's socket, so the datagram comes from address():port().
    bool send_to(const QByteArray &bytes, const QString &ip, quint16 port);
    bool reply_to(const Datagram &to, const QByteArray &bytes);

    // Waits until at least count datagrams have arrived since the last clear(), processing
    // Qt events meanwhile; false on timeout.
    bool wait_for(int count, int timeout_ms = 3000);
    // Waits until nothing has arrived for quiet_ms (processing Qt events meanwhile): lets a
    // burst of sends finish before a test clears the record.
    void settle(int quiet_ms = 250);
    QList<Datagram> received() const;
    // The payload() of every datagram received, in order.
    QList<QByteArray> payloads() const;
    // The payloads that are commands (8x 01 ...): what a test of motion or presets means,
    // without the preset speed inquiries a camera that starts answering is asked anew.
    QList<QByteArray> commands() const;
    int count() const;
    // The framed inquiries, and everything, since the last clear().
    QList<Datagram> inquiries() const;
    QList<Datagram> everything() const;
    bool wait_for_inquiries(int count, int timeout_ms = 3000);
    // Whether the framed datagrams (commands and inquiries alike) that came after the last
    // RESET carry 1, 2, 3 ... in the order they arrived; false when no RESET came since the
    // last clear().
    bool numbered_from_reset() const;
    // Whether each framed datagram carries the number after the one before it.
    bool numbered_consecutively() const;
    void clear();

private:
    struct Pending {
        std::chrono::steady_clock::time_point due;
        Datagram to;
        QByteArray bytes;
    };

    void run();
    void answer(const Datagram &datagram);
    bool wait_until(const QList<Datagram> &record, int count, int timeout_ms);
    void send_due();

    QString _address;
    quint16 _port = 0;
    int _socket = -1;
    int _wake = -1;  // eventfd that ends the receive loop

    mutable std::mutex _mutex;
    std::condition_variable _arrived;
    QList<Datagram> _received;
    QList<Datagram> _inquiries;
    QList<Datagram> _everything;
    QList<QByteArray> _inquiry_reply;
    QMap<QByteArray, QByteArray> _answers;
    bool _acknowledge = false;
    bool _wrap = false;
    std::chrono::milliseconds _delay{0};
    QList<Pending> _pending;  // delayed answers, in the order they are due
    std::function<void(const Datagram &)> _on_datagram;
    std::mutex _hook_running;  // held while the hook runs; never taken inside _mutex

    std::thread _thread;
};
