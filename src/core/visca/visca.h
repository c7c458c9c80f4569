#pragma once
// One ViscaClient per camera: frames VISCA commands in the 8-byte VISCA over IP header and
// sends them as UDP datagrams to the camera's address and VISCA port. Fire and forget: a
// failed send is only a false result inside the client. Nothing here waits: the preset
// speed inquiry answers through a signal, and the preset recall's pauses run on a timer,
// so the event loop (joystick, keys, players) stays live while they last.

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <cstdint>
#include <deque>
#include <optional>

class QUdpSocket;

class ViscaClient : public QObject {
    Q_OBJECT
public:
    // The port is kept as the store handed it over: an int, or text the operator typed.
    // Anything that is not a whole number 1..65535, or an address that is not a dotted
    // IPv4 address, makes every send fail quietly (no name lookup on the GUI thread).
    ViscaClient(const QString &camera_ip, const QVariant &camera_port, QObject *parent = nullptr);
    ~ViscaClient() override;

    // RESET control datagram; after a successful send the next command carries number 1.
    // (This hides QObject::connect inside the class: use QObject::connect there.)
    void connect();

    void pan_up();
    void pan_down();
    void pan_left();
    void pan_right();
    void pan_up_left();
    void pan_up_right();
    void pan_down_left();
    void pan_down_right();
    void pan_stop();
    // Pan and tilt each at a speed of its own, on the camera's scale (see protocols.h).
    void pan_tilt_drive(int pan_speed, int tilt_speed, int pan_direction, int tilt_direction);
    void pan_home();
    void zoom_tele();
    void zoom_stop();
    void zoom_wide();
    // At speed p, 0 (slowest) to 7.
    void zoom_tele_variable(int speed);
    void zoom_wide_variable(int speed);
    void focus_near();
    void focus_far();
    void information_display_off();

    // Information display off, 0.25 s, memory recall, 1 s, information display off; returns
    // at once. A recall asked for while one runs starts when that one has ended. Commands
    // sent meanwhile go out at once, between the recall's datagrams.
    void call_preset(int mem_no);
    void set_preset(int mem_no);
    void set_preset_speed(int new_val);
    // Sends the preset speed inquiry; preset_speed_read follows with the camera's answer, or
    // with 0 after 0.4 s without a usable one. A new inquiry replaces one still waiting.
    void get_preset_speed();

    // Any command of the vocabulary, framed and numbered as the operations above frame
    // theirs; false when it was not sent.
    bool send_command(const QString &message_string);

    // The process-wide movement speed; any client sets it for all.
    static void set_speed(int val);
    static QString get_speed();

    uint32_t sequence_number() const { return _sequence_number; }
    QString camera_ip() const { return _camera_ip; }
    QVariant camera_port() const { return _camera_port; }

signals:
    void preset_speed_read(int speed);

private:
    // The tests reach the sequence number directly to check its wrap after 0xFFFFFFFF.
    friend class TestVisca;

    bool _send_message(const QString &message_string);
    bool _send_inquiry(const QString &message_string);
    void _memory_recall_function(int memory_number);
    void _memory_set_function(int memory_number);
    void _reset_sequence_number_function();
    bool _send_datagram(const QByteArray &datagram);

    void _on_ready_read();
    void _read_pending(int limit);
    void _on_inquiry_timeout();
    void _finish_inquiry(int speed);
    void _start_recall();
    void _on_recall_step();

    QString _camera_ip;
    QVariant _camera_port;
    // Unset when address or port break the rules above.
    std::optional<QHostAddress> _camera_address;
    uint16_t _camera_udp_port = 0;
    QUdpSocket *_soket = nullptr;
    int _buffer_size = 1024;
    QByteArray _buffer;
    uint32_t _sequence_number = 0;

    bool _inquiring = false;
    QTimer _inquiry_timer;

    enum class RecallStep { Settle, Travel };
    std::deque<int> _recalls;  // memory numbers; the front one is running
    RecallStep _recall_step = RecallStep::Settle;
    QTimer _recall_timer;
};
