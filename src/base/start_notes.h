#pragma once
// What a start finds about its surroundings: a work-around it applies, a facility the machine
// lacks. On one machine that is the same start after start, and written every time those lines
// would soon carry the update log past its limit and wipe the update and panic lines it is kept
// for. So a start logs a finding only when it differs from what the start before it found:
//   - a line the last start did not have under the same topic is logged as it is;
//   - a line the last start had and this one has not is logged as "no longer: <line>".
// The findings of the last start are kept in <data folder>/start-notes.json, a JSON object of
// topics, each with its lines. The file is written only when a topic changes; a missing or
// damaged one counts as a first start (everything is logged once more).

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"

namespace zephlin {

class StartNotes {
public:
    // Reads what the last start left in `folder`.
    StartNotes(std::filesystem::path folder, Clock& clock);

    // This start's findings under `topic` (none when all is well there). Safe from any thread.
    void note(std::string_view topic, std::vector<std::string> lines);

private:
    std::mutex mutex_;
    const std::filesystem::path folder_;
    Clock& clock_;
    std::map<std::string, std::vector<std::string>, std::less<>> topics_;  // what the file holds
};

// The program's own, in the data folder, read at the first call: make that call on the main
// thread early in the start (the data folder is read from the environment, which GTK changes).
StartNotes& start_notes();

}  // namespace zephlin
