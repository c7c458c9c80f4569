/*
 * Splits a camera's byte stream into interleaved media frames and RTSP messages. Its state is kept
 * across calls to take(), so a frame or a line may span any number of reads. Media and body bytes
 * pass as they arrive, counted down from their declared length. Head lines wait in _line and pass
 * only once end_line() has checked them. Any breach stores a reason through refuse(), and take()
 * passes nothing after that.
 */
#include "video/rtsp_reply_check.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// Only spaces and tabs are stripped, from both ends.
std::string trimmed(const std::string &text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t from = 0, to = text.size();
    while (from < to && blank(text[from]))
        ++from;
    while (to > from && blank(text[to - 1]))
        --to;
    return text.substr(from, to - from);
}

bool same_name(const std::string &a, const char *b)
{
    return a.size() == std::strlen(b)
           && std::equal(a.begin(), a.end(), b, [](char x, char y) {
                  return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
              });
}

// Example: 262144 gives "256 KiB", and 1000 gives "1000 bytes".
std::string amount(std::size_t bytes)
{
    return bytes % 1024 ? std::to_string(bytes) + " bytes" : std::to_string(bytes / 1024) + " KiB";
}

}  // namespace

bool RtspReplyCheck::refuse(const std::string &why)
{
    _why = why;
    return false;
}

bool RtspReplyCheck::take(const char *data, std::size_t size, std::string &passed)
{
    // A refusal is final, so later reads can never resynchronise on bytes the check has rejected.
    if (!_why.empty())
        return false;
    std::size_t i = 0;
    while (i < size) {
        switch (_part) {
        // This case consumes nothing: the byte is read again by the part it selects, so '$'
        // becomes the first byte of the media header.
        case Part::start:
            // The first byte tells media from a message, and is then read as part of it.
            if (data[i] == '$') {
                _part = Part::media_header;
                _media_header_size = 0;
            } else {
                _part = Part::head;
                _line.clear();
                _after_cr = false;
                _line_end = LineEnd::unknown;
                _first_line = true;
                _have_length = false;
                _head_size = 0;
                _remaining = 0;
            }
            break;
        case Part::media_header:
            _media_header[_media_header_size++] = static_cast<unsigned char>(data[i++]);
            if (_media_header_size == sizeof _media_header) {
                passed.append(reinterpret_cast<const char *>(_media_header), sizeof _media_header);
                // Example: a header of '$', 0x00, 0x05, 0xDC announces 1500 media bytes. A zero
                // length goes straight back to start.
                _remaining = std::size_t(_media_header[2]) << 8 | _media_header[3];
                _part = _remaining ? Part::media : Part::start;
            }
            break;
        case Part::media:
        case Part::body: {
            const std::size_t n = std::min(_remaining, size - i);
            passed.append(data + i, n);
            i += n;
            _remaining -= n;
            if (_remaining == 0)
                _part = Part::start;
            break;
        }
        case Part::head: {
            const char c = data[i++];
            // After a CR only an LF may follow.
            if (_after_cr && c != '\n')
                return refuse("a line end that is a lone CR");
            // The head size counts line ends too.
            if (++_head_size > _limits.head)
                return refuse("a message head longer than " + amount(_limits.head));
            _line.push_back(c);
            if (c == '\r') {
                _after_cr = true;
            } else if (c != '\n') {
                if (_line.size() > _limits.line)
                    return refuse("a head line longer than " + amount(_limits.line));
            } else if (!end_line(passed)) {
                return false;
            }
            break;
        }
        }
    }
    return true;
}

bool RtspReplyCheck::end_line(std::string &passed)
{
    const LineEnd end = _after_cr ? LineEnd::crlf : LineEnd::lf;
    _after_cr = false;
    if (_line_end == LineEnd::unknown)
        _line_end = end;
    else if (_line_end != end)
        return refuse("a message head whose lines end both in CRLF and in LF");
    const std::string text = _line.substr(0, _line.size() - (end == LineEnd::crlf ? 2 : 1));

    // An empty line ends the head and leads to a body only if a Content-Length above zero was
    // seen.
    if (text.empty()) {
        if (_first_line)
            return refuse("a message that starts with an empty line");
        _part = _remaining ? Part::body : Part::start;
    } else if (!_first_line) {
        if (text[0] == ' ' || text[0] == '\t')
            return refuse("a head line folded onto the one before");
        const std::size_t colon = text.find(':');
        if (colon != std::string::npos && same_name(trimmed(text.substr(0, colon)), "Content-Length")) {
            if (_have_length)
                return refuse("two Content-Length headers");
            const std::string value = trimmed(text.substr(colon + 1));
            // With at most 10 digits the value stays below 10^10, so stoull can neither throw nor
            // overflow.
            if (value.empty() || value.size() > 10
                || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return refuse("a Content-Length that is not a number");
            const unsigned long long length = std::stoull(value);
            // Example: "Content-Length: 300000" against a 256 KiB body limit (262144 bytes) is
            // refused.
            if (length > _limits.body)
                return refuse("a message body of " + value + " bytes, more than " + amount(_limits.body));
            _have_length = true;
            _remaining = std::size_t(length);
        }
    }
    _first_line = false;
    // The line passes whole, line end included, and only after every check on it has held.
    passed += _line;
    _line.clear();
    return true;
}
