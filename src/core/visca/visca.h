#pragma once
// One ViscaClient per camera: frames VISCA commands in the 8-byte VISCA over IP header and
// sends them as UDP datagrams to the camera's address and VISCA port. Fire and forget: a
// failed send is only a false result inside the client.

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>

class ViscaClient {
public:
    // The port is kept as the store handed it over: an int, or text the operator typed.
    // Anything that is not a whole number 1..65535, or an address that is not a dotted
    // IPv4 address, makes every send fail quietly (no name lookup on the GUI thread).
    ViscaClient(const QString &camera_ip, const QVariant &camera_port);
    ~ViscaClient();
    ViscaClient(const ViscaClient &) = delete;
    ViscaClient &operator=(const ViscaClient &) = delete;

    // RESET control datagram; after a successful send the next command carries number 1.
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
    void pan_home();
    void zoom_tele();
    void zoom_stop();
    void zoom_wide();
    void focus_near();
    void focus_far();
    void information_display_off();

    // information display off, 0.25 s, memory recall, 1 s, information display off.
    void call_preset(int mem_no);
    void set_preset(int mem_no);
    void set_preset_speed(int new_val);
    // The camera's preset speed, 0 when it gives no usable answer within 0.4 s.
    int get_preset_speed();

    // The process-wide movement speed; any client sets it for all.
    static void set_speed(int val);
    static QString get_speed();

    uint32_t sequence_number() const { return _sequence_number; }
    QString camera_ip() const { return _camera_ip; }
    QVariant camera_port() const { return _camera_port; }

private:
    // The tests reach the sequence number directly to check its wrap after 0xFFFFFFFF.
    friend class TestVisca;

    bool _send_message(const QString &message_string);
    std::optional<QString> _send_message_with_feedback(const QString &message_string);
    void _memory_recall_function(int memory_number);
    void _memory_set_function(int memory_number);
    void _reset_sequence_number_function();
    bool _send_datagram(const QByteArray &datagram);

    QString _camera_ip;
    QVariant _camera_port;
    int _soket = -1;
    int _buffer_size = 1024;
    uint32_t _sequence_number = 0;
};
