#pragma once
// The level of what the computer plays: a peak meter on the default output.
// Only levels are read, never the sound itself.

#include <expected>
#include <memory>
#include <string>

namespace zephlin::platform {

// One connection to the sound system, used by a single thread from open to close.
class AudioSession {
public:
    virtual ~AudioSession() = default;
    // An id of the current default output device; an error text when none can be had.
    virtual std::expected<std::string, std::string> default_output() = 0;
    // Meters the given output from now on, replacing any earlier meter.
    virtual std::expected<void, std::string> open_meter(const std::string& output_id) = 0;
    // The level (0 = silence, 1 = full scale): the highest peak since the last read,
    // or the last one while no newer has arrived; an error text once the meter or
    // the connection has failed.
    virtual std::expected<float, std::string> read_peak() = 0;
    virtual void close_meter() = 0;
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // A new connection; an error text when the sound system cannot be reached.
    virtual std::expected<std::unique_ptr<AudioSession>, std::string> open_session() = 0;
};

}  // namespace zephlin::platform
