// The testbed's event log: one JSON object per line, appended to the file
// named by PROCLOG_SIM_EVENTS, so tests can check who called what, in which
// order and with which argument words.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace proclog::testbed {

inline constexpr const char* kEventsVariable = "PROCLOG_SIM_EVENTS";

// Opens the file once, at load: a process that later drops root (as the
// harness does for its non-superuser cases) still writes through the same
// descriptor, and so do its children.
void openEventLog();

// One event under construction; starts with "pid", "euid" and "event".
class Event {
  public:
    explicit Event(std::string_view kind);
    Event& via(bool library);
    Event& args(std::initializer_list<std::uint64_t> words);
    Event& text(std::string_view bytes);
    Event& field(std::string_view name, std::int64_t value);
    Event& raw(std::string_view name, std::string_view json);
    // A call's result as its caller sees it, with errno when it failed.
    Event& result(std::int64_t value, int error);
    // Appends the line with one write(2), so lines of different processes
    // never interleave. Does nothing when the log is off.
    void write();

  private:
    bool on_;
    std::string line_;
};

std::string jsonString(std::string_view bytes);

} // namespace proclog::testbed
