#include "event_log.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace proclog::testbed {

namespace {

int eventFd = -1;

} // namespace

void openEventLog() {
    const char* path = std::getenv(kEventsVariable);
    if (eventFd < 0 && path != nullptr && *path != '\0') {
        eventFd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    }
}

std::string jsonString(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte >= 0x7f) {
            // Bytes past ASCII as code points of the same value: the line
            // stays valid UTF-8 whatever a message holds.
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

// With the log off an event is never built: the harness's children make
// every call once, and each would pay for text nobody reads.
Event::Event(std::string_view kind) : on_(eventFd >= 0) {
    if (!on_) {
        return;
    }
    line_ = "{\"pid\":" + std::to_string(getpid()) + ",\"euid\":" + std::to_string(geteuid()) +
            ",\"event\":" + jsonString(kind);
}

Event& Event::via(bool library) {
    return raw("via", library ? "\"library\"" : "\"syscall\"");
}

Event& Event::args(std::initializer_list<std::uint64_t> words) {
    if (!on_) {
        return *this;
    }
    std::string list = "[";
    for (const std::uint64_t word : words) {
        if (list.size() > 1) {
            list += ',';
        }
        list += std::to_string(word);
    }
    return raw("args", list + "]");
}

Event& Event::text(std::string_view bytes) {
    if (!on_) {
        return *this;
    }
    return raw("text", jsonString(bytes));
}

Event& Event::field(std::string_view name, std::int64_t value) {
    return raw(name, std::to_string(value));
}

Event& Event::raw(std::string_view name, std::string_view json) {
    if (!on_) {
        return *this;
    }
    line_ += ",";
    line_ += jsonString(name);
    line_ += ":";
    line_ += json;
    return *this;
}

Event& Event::result(std::int64_t value, int error) {
    field("result", value);
    if (value == -1) {
        field("errno", error);
    }
    return *this;
}

void Event::write() {
    if (!on_) {
        return;
    }
    const int savedErrno = errno;
    const std::string line = line_ + "}\n";
    // One write of a small line to an O_APPEND file is never split or
    // interleaved; a failed one only loses the event.
    [[maybe_unused]] const ssize_t written = ::write(eventFd, line.data(), line.size());
    errno = savedErrno;
}

} // namespace proclog::testbed
