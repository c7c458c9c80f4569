// Hex text to bytes, fed any text (the input is read as UTF-8, and also as Latin-1 so that
// every byte value reaches the converter). What converts must convert back: the bytes
// written as hex pairs, in either case and with any blanks between pairs, give the same
// bytes again, and the result is never longer than half the text.

#include "fuzz_check.h"
#include "visca/protocols.h"

#include <QString>

#include <cstdint>

namespace {

QString as_hex_text(const QByteArray &bytes, bool upper, const char *separator)
{
    QString text = QString::fromLatin1(bytes.toHex(' '));
    text.replace(QLatin1Char(' '), QLatin1String(separator));
    return upper ? text.toUpper() : text;
}

void check(const QString &text)
{
    const std::optional<QByteArray> bytes = protocols::to_bytes(text);
    if (!bytes)
        return;
    FUZZ_CHECK(bytes->size() <= text.size() / 2);
    for (const bool upper : {false, true}) {
        for (const char *separator : {" ", "", "  "}) {
            const auto again = protocols::to_bytes(as_hex_text(*bytes, upper, separator));
            FUZZ_CHECK(again && *again == *bytes);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *chars = reinterpret_cast<const char *>(data);
    check(QString::fromUtf8(chars, int(size)));
    check(QString::fromLatin1(chars, int(size)));
    return 0;
}
