// The vocabulary on its own: hex text to bytes, the builders, the speed encoding, the
// command framing and the reading of the inquiry's reply.

#include "support/visca_bytes.h"
#include "visca/protocols.h"

#include <QtTest>

namespace {

QString spaced(const QByteArray &bytes) { return QString::fromLatin1(bytes.toHex(' ')); }

QString spaced(const std::optional<QByteArray> &bytes)
{
    return bytes ? QString::fromLatin1(bytes->toHex(' ')) : QStringLiteral("<no message>");
}

}  // namespace

class TestProtocols : public QObject {
    Q_OBJECT

private slots:
    void init() { protocols::set_movement_speed(20); }
    void cleanupTestCase() { protocols::set_movement_speed(20); }

    void to_bytes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("converts");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("spaced upper case") << "81 01 06 04 FF" << true << hex("81010604ff");
        QTest::newRow("lower case, no blanks") << "81010604ff" << true << hex("81010604ff");
        QTest::newRow("extra blanks between pairs") << "  81  0a\tFF " << true << hex("810aff");
        QTest::newRow("empty") << "" << true << QByteArray();
        QTest::newRow("slot letter left") << "81 01 04 3F 01 0p FF" << false << QByteArray();
        QTest::newRow("not a hex digit") << "81 0G FF" << false << QByteArray();
        QTest::newRow("odd digit left over") << "81 01 F" << false << QByteArray();
        QTest::newRow("pair split by a blank") << "81 0 1FF" << false << QByteArray();
        QTest::newRow("three digits") << "81 01 01 100 FF" << false << QByteArray();
        QTest::newRow("minus sign") << "81 01 01 -1 FF" << false << QByteArray();
        QTest::newRow("beyond Latin-1") << QStringLiteral("81 0\u0661 FF") << false << QByteArray();
    }

    void to_bytes()
    {
        QFETCH(QString, text);
        QFETCH(bool, converts);
        QFETCH(QByteArray, bytes);
        const std::optional<QByteArray> result = protocols::to_bytes(text);
        QCOMPARE(result.has_value(), converts);
        if (converts)
            QCOMPARE(spaced(result), spaced(bytes));
    }

    // A typo in a fixed command would go out as garbage or not at all.
    void every_fixed_command_is_one_visca_message()
    {
        const QStringList fixed = {
            protocols::camera_on, protocols::camera_off, protocols::information_display_on,
            protocols::information_display_off, protocols::zoom_stop, protocols::zoom_tele,
            protocols::zoom_wide, protocols::pan_position, protocols::pan_home, protocols::pan_reset,
            protocols::inquiry_lens_control, protocols::inquiry_camera_control, protocols::focus_stop,
            protocols::focus_far, protocols::focus_near, protocols::focus_far_variable,
            protocols::focus_near_variable, protocols::focus_auto, protocols::focus_manual,
            protocols::focus_infinity, protocols::get_preset_speed};
        for (const QString &text : fixed) {
            const std::optional<QByteArray> bytes = protocols::to_bytes(text);
            QVERIFY2(bytes, qPrintable(text));
            QVERIFY2(bytes->size() >= 4 && bytes->startsWith('\x81') && bytes->endsWith('\xff'),
                     qPrintable(text));
            QVERIFY2(bytes->count('\xff') == 1, qPrintable(text));
        }
        QCOMPARE(spaced(protocols::to_bytes(protocols::focus_far_variable)), spaced(hex("8101040827ff")));
        QCOMPARE(spaced(protocols::to_bytes(protocols::focus_near_variable)), spaced(hex("8101040837ff")));
    }

    void movement_speed_goes_as_decimal_digits_data()
    {
        QTest::addColumn<int>("speed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("pan_left");
        QTest::newRow("0") << 0 << "00" << hex("81010601000001 03ff");
        QTest::newRow("7") << 7 << "07" << hex("81010601070701 03ff");
        QTest::newRow("10 is 0x10, not 0x0A") << 10 << "10" << hex("81010601101001 03ff");
        QTest::newRow("14 is 0x14, not 0x0E") << 14 << "14" << hex("81010601141401 03ff");
        QTest::newRow("20 is 0x20, not 0x14") << 20 << "20" << hex("81010601202001 03ff");
    }

    void movement_speed_goes_as_decimal_digits()
    {
        QFETCH(int, speed);
        QFETCH(QString, text);
        QFETCH(QByteArray, pan_left);
        protocols::set_movement_speed(speed);
        QCOMPARE(protocols::movement_speed(), text);
        QCOMPARE(protocols::pan_speed(), text);
        QCOMPARE(protocols::tilt_speed(), text);
        QCOMPARE(spaced(protocols::to_bytes(protocols::pan_left())), spaced(pan_left));
    }

    void drive_commands_carry_direction_and_current_speed()
    {
        protocols::set_movement_speed(5);
        const QList<QPair<QString, QByteArray>> drives = {
            {protocols::pan_up(), hex("810106010505 0301 ff")},
            {protocols::pan_down(), hex("810106010505 0302 ff")},
            {protocols::pan_left(), hex("810106010505 0103 ff")},
            {protocols::pan_right(), hex("810106010505 0203 ff")},
            {protocols::pan_up_left(), hex("810106010505 0101 ff")},
            {protocols::pan_up_right(), hex("810106010505 0201 ff")},
            {protocols::pan_down_left(), hex("810106010505 0102 ff")},
            {protocols::pan_down_right(), hex("810106010505 0202 ff")},
            {protocols::pan_stop(), hex("810106010505 0303 ff")},
        };
        for (const auto &drive : drives)
            QCOMPARE(spaced(protocols::to_bytes(drive.first)), spaced(drive.second));
    }

    void memory_numbers_data()
    {
        QTest::addColumn<QString>("templ");
        QTest::addColumn<int>("number");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("set 1") << protocols::memory_set << 1 << hex("8101043F0101ff");
        QTest::newRow("set 5") << protocols::memory_set << 5 << hex("8101043F0105ff");
        QTest::newRow("set 9") << protocols::memory_set << 9 << hex("8101043F0109ff");
        QTest::newRow("set 10 as 0x0A") << protocols::memory_set << 10 << hex("8101043F010Aff");
        QTest::newRow("set 12 as 0x0C") << protocols::memory_set << 12 << hex("8101043F010Cff");
        QTest::newRow("set 100 as 0x64") << protocols::memory_set << 100 << hex("8101043F0164ff");
        QTest::newRow("recall 3") << protocols::memory_recall << 3 << hex("8101043F0203ff");
        QTest::newRow("recall 16 as 0x10") << protocols::memory_recall << 16 << hex("8101043F0210ff");
        QTest::newRow("reset 7") << protocols::memory_reset << 7 << hex("8101043F0007ff");
    }

    void memory_numbers()
    {
        QFETCH(QString, templ);
        QFETCH(int, number);
        QFETCH(QByteArray, bytes);
        QCOMPARE(spaced(protocols::to_bytes(protocols::memory_command(templ, number))), spaced(bytes));
    }

    // A number that does not fit the memory byte must not go out as some other memory.
    void memory_number_beyond_a_byte_gives_no_message()
    {
        QVERIFY(!protocols::to_bytes(protocols::memory_command(protocols::memory_recall, 256)));
        QVERIFY(!protocols::to_bytes(protocols::memory_command(protocols::memory_recall, -1)));
    }

    void preset_speed_goes_as_decimal_digits_data()
    {
        QTest::addColumn<int>("speed");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("1") << 1 << hex("81010101ff");
        QTest::newRow("7") << 7 << hex("81010107ff");
        QTest::newRow("10 is 0x10") << 10 << hex("81010110ff");
    }

    void preset_speed_goes_as_decimal_digits()
    {
        QFETCH(int, speed);
        QFETCH(QByteArray, bytes);
        QCOMPARE(spaced(protocols::to_bytes(protocols::set_preset_speed(speed))), spaced(bytes));
    }

    void framing_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<quint32>("number");
        QTest::addColumn<QByteArray>("datagram");
        QTest::newRow("pan home, number 2")
            << hex("81010604ff") << 2u << hex("01 00 00 05 00 00 00 02 81 01 06 04 ff");
        QTest::newRow("number 0") << hex("81010604ff") << 0u << hex("0100 0005 00000000 81010604ff");
        QTest::newRow("number big-endian")
            << hex("81010604ff") << 0x01020304u << hex("0100 0005 01020304 81010604ff");
        QTest::newRow("largest number") << hex("81010604ff") << 0xFFFFFFFFu << hex("0100 0005 ffffffff 81010604ff");
        QTest::newRow("drive, 9 bytes")
            << hex("8101060120200301ff") << 1u << hex("0100 0009 00000001 8101060120200301ff");
        QTest::newRow("empty payload") << QByteArray() << 7u << hex("0100 0000 00000007");
        QTest::newRow("length above 255 in two bytes")
            << QByteArray(0x1234, 'a') << 0u << hex("0100 1234 00000000") + QByteArray(0x1234, 'a');
    }

    void framing()
    {
        QFETCH(QByteArray, payload);
        QFETCH(quint32, number);
        QFETCH(QByteArray, datagram);
        QCOMPARE(spaced(protocols::frame_command(payload, number)), spaced(datagram));
    }

    void reading_the_inquiry_reply_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<int>("kind");  // protocols::ReplyKind
        QTest::addColumn<int>("speed");
        const int answer = int(protocols::ReplyKind::Answer);
        const int error = int(protocols::ReplyKind::Error);
        const int other = int(protocols::ReplyKind::Other);
        QTest::newRow("bare answer") << hex("905005ff") << answer << 5;
        QTest::newRow("wrapped answer") << hex("0111000400000009 905005ff") << answer << 5;
        QTest::newRow("wrapped answer, any number") << hex("01110004ffffffff 905007ff") << answer << 7;
        QTest::newRow("0x10 is 10") << hex("905010ff") << answer << 10;
        QTest::newRow("wrapped 0x10 is 10") << hex("0111000400000000 905010ff") << answer << 10;
        QTest::newRow("0x99 is 99") << hex("905099ff") << answer << 99;
        QTest::newRow("letter low digit") << hex("90500aff") << answer << 0;
        QTest::newRow("letter high digit") << hex("9050a1ff") << answer << 0;
        QTest::newRow("camera 7") << hex("f05003ff") << answer << 3;
        QTest::newRow("longer answer: the byte before the last") << hex("9050010204ff") << answer << 4;
        QTest::newRow("last byte not looked at") << hex("90500500") << answer << 5;
        QTest::newRow("wrapped, length one too many") << hex("0111000500000000 905005ff") << other << 0;
        QTest::newRow("wrapped, length one too few") << hex("0111000300000000 905005ff") << other << 0;
        QTest::newRow("wrapped, length over the high byte") << hex("0111010400000000 905005ff") << other << 0;
        QTest::newRow("wrapped header alone") << hex("0111000000000000") << other << 0;
        QTest::newRow("wrapped header cut short") << hex("01110004000000") << other << 0;
        QTest::newRow("wrapped type only") << hex("0111") << other << 0;
        QTest::newRow("bare ack") << hex("9041ff") << other << 0;
        QTest::newRow("bare completion") << hex("9051ff") << other << 0;
        QTest::newRow("wrapped ack") << hex("0111000300000001 9041ff") << other << 0;
        QTest::newRow("wrapped completion") << hex("0111000300000001 9051ff") << other << 0;
        QTest::newRow("completion of socket 0") << hex("9050ff") << other << 0;
        QTest::newRow("bare error") << hex("906002ff") << error << 0;
        QTest::newRow("wrapped error") << hex("0111000400000000 906002ff") << error << 0;
        QTest::newRow("wrapped error, not executable") << hex("0111000400000000 906141ff") << error << 0;
        QTest::newRow("command header, not a reply") << hex("0100000400000000 905005ff") << other << 0;
        QTest::newRow("control reply to RESET") << hex("0201000100000001 01") << other << 0;
        QTest::newRow("empty") << QByteArray() << other << 0;
        QTest::newRow("one byte") << hex("90") << other << 0;
        QTest::newRow("not from a camera") << hex("805005ff") << other << 0;
        QTest::newRow("low nibble set") << hex("915005ff") << other << 0;
        QTest::newRow("text junk") << QByteArray("hello, camera") << other << 0;
        QTest::newRow("wrapped inside wrapped")
            << hex("011100 0c 00000000 0111000400000000 905005ff") << other << 0;
    }

    void reading_the_inquiry_reply()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(int, kind);
        QFETCH(int, speed);
        const protocols::InquiryReply reply = protocols::read_inquiry_reply(datagram);
        QCOMPARE(int(reply.kind), kind);
        QCOMPARE(reply.speed, speed);
    }
};

QTEST_GUILESS_MAIN(TestProtocols)
#include "test_protocols.moc"
