#pragma once
// The check the RTSP guard (rtsp_guard.h) runs over everything a camera sends, in the order
// it comes: interleaved media frames ('$', channel, 16-bit length, data) and messages (a
// head of lines, an empty line, a body of Content-Length bytes). It lets through only what
// keeps within the limits and what rtspsrc splits into messages exactly as this check does.

#include <cstddef>
#include <string>

struct RtspLimits {
    std::size_t line = 8 * 1024;  // one line of a message's head
    std::size_t head = 64 * 1024;  // a message's whole head
    std::size_t body = 256 * 1024;  // a message's body: a session description, parameters
};

class RtspReplyCheck {
public:
    explicit RtspReplyCheck(const RtspLimits &limits) : _limits(limits) {}

    // Appends to `passed` the bytes of `data` that are checked: whole head lines, and body
    // and media bytes as they come. False once the camera broke a rule; why() says which,
    // and nothing passes after that.
    bool take(const char *data, std::size_t size, std::string &passed);
    const std::string &why() const { return _why; }

private:
    enum class Part { start, media_header, media, head, body };
    enum class LineEnd { unknown, crlf, lf };

    bool refuse(const std::string &why);
    bool end_line(std::string &passed);

    RtspLimits _limits;
    Part _part = Part::start;
    std::string _line;  // the head line being read, its line end included
    bool _after_cr = false;
    LineEnd _line_end = LineEnd::unknown;
    bool _first_line = true;
    bool _have_length = false;
    std::size_t _head_size = 0;
    std::size_t _remaining = 0;  // of the body or the media frame
    unsigned char _media_header[4] = {};
    std::size_t _media_header_size = 0;
    std::string _why;
};
